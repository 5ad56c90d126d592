// Under the "Share Sections" card's count line: one row for each own section that has pending suggestions,
// with the button that opens their review.
import { useState } from "react";
import { Button } from "@/components/ui/button";
import type { MySectionsAnswer } from "@/lib/api";
import { sectionLabel } from "./sharing-common";
import { SuggestionsDialog, type ReviewedSection } from "./suggestions-dialog";

export function PendingSuggestions({
  sections,
  onDecided,
}: {
  sections: MySectionsAnswer["sections"];
  onDecided(): void;
}) {
  const [reviewing, setReviewing] = useState<ReviewedSection | null>(null);
  const pending = sections.filter((s) => (s.pendingSuggestions ?? 0) > 0);
  return (
    <>
      {pending.map((s) => (
        <div key={s.id} className="flex items-center gap-2 text-sm" data-testid="suggestions-row">
          <span className="flex-1">{sectionLabel(s.sectionName)}</span>
          <Button
            size="sm"
            variant="outline"
            onClick={() => setReviewing({ id: s.id, name: s.sectionName, label: sectionLabel(s.sectionName) })}
          >
            Suggestions ({s.pendingSuggestions})
          </Button>
        </div>
      ))}
      <SuggestionsDialog section={reviewing} onClose={() => setReviewing(null)} onDecided={onDecided} />
    </>
  );
}
