// The share dialog's "Access Role" and "Sections to Share". A section without both parts of its kept key
// cannot be ticked.
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/checkbox";
import { Label } from "@/components/ui/label";
import { RadioGroup, RadioGroupItem } from "@/components/ui/radio-group";
import type { ShareableSection } from "./sharing-types";
import { hasKeys, type ShareRole, type ShareSectionsState } from "./use-share-sections";

export function RoleChoice({ role, setRole, sharing }: Pick<ShareSectionsState, "role" | "setRole" | "sharing">) {
  return (
    <div className="flex flex-col gap-2">
      <Label>Access Role</Label>
      <RadioGroup
        value={role}
        onValueChange={(v) => setRole(v as ShareRole)}
        disabled={sharing}
        aria-label="Access Role"
      >
        <label className="flex items-center gap-2 text-sm">
          <RadioGroupItem value="viewer" />
          Viewer (Read-only)
        </label>
        <label className="flex items-center gap-2 text-sm">
          <RadioGroupItem value="suggester" />
          Suggester (Can propose edits)
        </label>
      </RadioGroup>
      <p className="text-xs text-muted-foreground">
        {role === "viewer"
          ? "Viewers can only view the shared sections."
          : "Suggesters can propose edits for you to review and approve."}
      </p>
    </div>
  );
}

type SectionChoiceProps = Pick<ShareSectionsState, "chosen" | "allChosen" | "sharing" | "toggle" | "toggleAll"> & {
  sections: ShareableSection[];
};

export function SectionChoice({ sections, chosen, allChosen, sharing, toggle, toggleAll }: SectionChoiceProps) {
  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-center justify-between">
        <Label>Sections to Share</Label>
        <Button size="sm" variant="ghost" disabled={sharing || sections.length === 0} onClick={toggleAll}>
          {allChosen ? "Deselect All" : "Select All"}
        </Button>
      </div>
      {sections.length === 0 ? (
        <div className="text-sm text-muted-foreground">
          <p>No sections available to share.</p>
          <p>Create profile sections first in the Information Profile tab.</p>
        </div>
      ) : (
        <>
          <div className="flex max-h-56 flex-col gap-2 overflow-auto">
            {sections.map((s) => {
              const usable = hasKeys(s);
              return (
                <label
                  key={s.id}
                  className={`flex items-center gap-2 text-sm ${usable ? "" : "opacity-50"}`}
                  title={usable ? undefined : "Encryption keys not available for this section"}
                >
                  <Checkbox
                    checked={chosen.has(s.id)}
                    disabled={!usable || sharing}
                    onCheckedChange={(on) => toggle(s.id, on === true)}
                    aria-label={s.label}
                  />
                  {s.label}
                  {!usable && <span className="text-xs">(No keys)</span>}
                </label>
              );
            })}
          </div>
          <p className="text-xs text-muted-foreground">
            {chosen.size} of {sections.length} sections selected
          </p>
        </>
      )}
    </div>
  );
}
