// The tab's "Shared With Me": one card per owner, collapsed at first, listing the sections they share with me.
import { ChevronDownIcon, ChevronRightIcon } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { groupBy, ListSection, RoleBadge, sectionCount, withMember } from "./sharing-common";
import type { SharedSection } from "./sharing-types";

interface Props {
  shared: SharedSection[];
  loading: boolean;
  onView(section: SharedSection): void;
}

export function SharedWithMeList({ shared, loading, onView }: Props) {
  const [openOwners, setOpenOwners] = useState<Set<string>>(new Set());
  const toggle = (owner: string) => setOpenOwners((o) => withMember(o, owner, !o.has(owner)));
  return (
    <ListSection title="Shared With Me" loading={loading}>
      {shared.length === 0 ? (
        <p className="text-sm text-muted-foreground">No sections have been shared with you yet.</p>
      ) : (
        groupBy(shared, (s) => s.ownerEmail).map(([owner, sections]) => {
          const isOpen = openOwners.has(owner);
          return (
            <Card key={owner} data-testid="owner-card">
              <CardHeader>
                <button
                  type="button"
                  aria-expanded={isOpen}
                  className="flex items-center gap-2 text-left"
                  onClick={() => toggle(owner)}
                >
                  {isOpen ? <ChevronDownIcon className="size-4" /> : <ChevronRightIcon className="size-4" />}
                  <span className="flex flex-col">
                    <CardTitle>{owner}'s Information Profile</CardTitle>
                    <CardDescription>{sectionCount(sections.length)} shared with you</CardDescription>
                  </span>
                </button>
              </CardHeader>
              {isOpen && (
                <CardContent className="flex flex-col gap-2">
                  {sections.map((s) => (
                    <div key={s.sectionId} className="flex items-center gap-2 text-sm">
                      <span className="flex-1">{s.sectionName}</span>
                      <RoleBadge role={s.role} />
                      <Button size="sm" variant="outline" onClick={() => onView(s)}>
                        View
                      </Button>
                    </div>
                  ))}
                </CardContent>
              )}
            </Card>
          );
        })
      )}
    </ListSection>
  );
}
