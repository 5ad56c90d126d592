// "Suggestions for <label>": the pending suggestions of one own section, and for the chosen one the fields it
// changes, the owner's value now and the suggested one side by side, each to tick for taking.
import { useEffect, useState } from "react";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/checkbox";
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Spinner } from "@/components/ui/spinner";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "@/components/ui/table";
import { cn } from "@/lib/utils";
import { timeMs } from "../cloud/cloud-sync";
import { withMember } from "./sharing-common";
import { shownValue, type FieldChange } from "./suggestion-fields";
import {
  initiallyTicked,
  NO_BASE_TEXT,
  useSuggestionReview,
  type ReviewedSection,
  type ReviewedSuggestion,
} from "./use-suggestion-review";

export type { ReviewedSection };

/** Beside a field the owner changed since the suggester's copy: it is not ticked at first. */
export const OWNER_CHANGED_TEXT = "You changed this since the suggestion was made";

export interface SuggestionsDialogProps {
  section: ReviewedSection | null;
  onClose(): void;
  /** After each decision the backend took: the tab's counts change. */
  onDecided(): void;
}

export function SuggestionsDialog({ section, onClose, onDecided }: SuggestionsDialogProps) {
  const open = section !== null;
  const { review, working, accept, dismiss } = useSuggestionReview(section, open, onDecided, onClose);
  const [chosenId, setChosenId] = useState<string | null>(null);
  const chosen = review.items.find((s) => s.id === chosenId) ?? review.items[0];
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());
  useEffect(() => setTicked(initiallyTicked(chosen?.changes ?? [])), [chosen]);
  const toggle = (key: string, on: boolean) => setTicked((t) => withMember(t, key, on));

  return (
    <Dialog open={open} onOpenChange={(o) => !o && onClose()}>
      <DialogContent aria-describedby={undefined} className="flex max-h-[90vh] flex-col sm:max-w-4xl">
        <DialogHeader>
          <DialogTitle>Suggestions for {section?.label}</DialogTitle>
        </DialogHeader>
        {review.loading ? (
          <Spinner className="mx-auto size-8" />
        ) : review.error ? (
          <p role="alert" className="text-sm text-destructive">
            {review.error}
          </p>
        ) : (
          <div className="flex min-h-0 flex-1 gap-4">
            <ul className="flex w-56 shrink-0 flex-col gap-1 overflow-auto" aria-label="Suggestions">
              {review.items.map((s) => (
                <li key={s.id}>
                  <button
                    type="button"
                    aria-pressed={s === chosen}
                    className={cn("w-full border p-2 text-left text-sm", s === chosen && "border-primary bg-muted")}
                    onClick={() => setChosenId(s.id)}
                  >
                    <span className="block font-medium">{s.name || s.email}</span>
                    <span className="block text-xs text-muted-foreground">{s.email}</span>
                    <span className="block text-xs text-muted-foreground">
                      {new Date(timeMs(s.createdAt)).toLocaleString()}
                    </span>
                  </button>
                </li>
              ))}
            </ul>
            {chosen && <SuggestionDetail suggestion={chosen} ticked={ticked} onToggle={toggle} />}
          </div>
        )}
        {chosen && !review.loading && !review.error && (
          <DialogFooter>
            <Button variant="outline" disabled={working} onClick={() => void dismiss(chosen)}>
              Dismiss
            </Button>
            {chosen.changes && (
              <Button
                disabled={working || (ticked.size === 0 && chosen.changes.length > 0)}
                onClick={() => void accept(chosen, ticked)}
              >
                Accept
              </Button>
            )}
          </DialogFooter>
        )}
      </DialogContent>
    </Dialog>
  );
}

interface Ticks {
  ticked: ReadonlySet<string>;
  onToggle(key: string, on: boolean): void;
}

function SuggestionDetail({ suggestion, ...ticks }: { suggestion: ReviewedSuggestion } & Ticks) {
  const notices = [suggestion.problem, suggestion.changes && !suggestion.baseKnown && NO_BASE_TEXT].filter(
    (t): t is string => typeof t === "string" && t !== "",
  );
  return (
    <div className="flex min-w-0 flex-1 flex-col gap-3 overflow-auto">
      {notices.map((text) => (
        <p key={text} role="alert" className="border border-amber-300 bg-amber-50 p-2 text-sm">
          {text}
        </p>
      ))}
      {suggestion.changes && <ChangesTable changes={suggestion.changes} {...ticks} />}
    </div>
  );
}

const cell = (c: FieldChange, side: "current" | "suggested") =>
  side in c ? shownValue(c.key, c[side]) : <span className="text-muted-foreground">—</span>;

function ChangesTable({ changes, ticked, onToggle }: { changes: FieldChange[] } & Ticks) {
  if (changes.length === 0) return <p className="text-sm text-muted-foreground">This suggestion changes no field.</p>;
  return (
    <Table>
      <TableHeader>
        <TableRow>
          <TableHead className="w-8" />
          <TableHead>Field</TableHead>
          <TableHead>Current</TableHead>
          <TableHead>Suggested</TableHead>
        </TableRow>
      </TableHeader>
      <TableBody>
        {changes.map((c) => (
          <TableRow key={c.key} data-testid="suggested-change">
            <TableCell>
              {c.refused === null && (
                <Checkbox
                  aria-label={`Take ${c.label}`}
                  checked={ticked.has(c.key)}
                  onCheckedChange={(on) => onToggle(c.key, on === true)}
                />
              )}
            </TableCell>
            <TableCell className="font-medium" title={c.key}>
              {c.label}
              {c.refused !== null && <span className="block text-xs text-destructive">{c.refused}</span>}
              {c.refused === null && c.ownerChanged && (
                <span className="block text-xs text-amber-700">{OWNER_CHANGED_TEXT}</span>
              )}
            </TableCell>
            <TableCell className="whitespace-pre-wrap">{cell(c, "current")}</TableCell>
            <TableCell className="whitespace-pre-wrap">{c.refused === null ? cell(c, "suggested") : null}</TableCell>
          </TableRow>
        ))}
      </TableBody>
    </Table>
  );
}
