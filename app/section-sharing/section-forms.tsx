// Which profile form shows a shared section in the viewer, how the viewer hands the form the section, and how
// it reads the user's edits back out of the form.
import { useEffect, type ComponentType, type ReactNode, type RefObject } from "react";
import { ProfileDataProvider } from "@/statement/statement-store";
import { withUnownedMembers } from "../profile/autosave-engine";
import {
  collectProfileFields,
  fieldKeyFor,
  fillingFields,
  positionedFields,
  radioGroups,
} from "../profile/editor-fields";
import { PROFILE_TABS, tabOfKey } from "../lib/field-names";
import { fillEach, fillProfile, type FillEntry } from "../profile/fill";
import { ProfileSnapshotContext, SharedSectionContext } from "../profile/form";
import {
  AdvisorsTab,
  AssetsTab,
  DigitalAccountsTab,
  FamilyMembersTab,
  HealthcareTab,
  LoansTab,
  PersonalInfoTab,
} from "../profile/forms";

/**
 * Section names that have a form; the others are shown as having no dedicated view. A map: the names come from
 * other users, and "constructor" or "__proto__" must find nothing, as any unknown name does.
 */
export const SECTION_FORMS = new Map<string, ComponentType>([
  ["personal_information", PersonalInfoTab],
  ["family_members", FamilyMembersTab],
  ["advisors", AdvisorsTab],
  ["assets", AssetsTab],
  ["loans", LoansTab],
  ["digital_accounts", DigitalAccountsTab],
  ["healthcare", HealthcareTab],
]);

/**
 * Gives the forms inside it the section's data as their profile snapshot. Their statement items stay in a
 * provider of their own: someone else's assets must not reach this user's statement.
 */
export function SectionSnapshot({ value, children }: { value: Record<string, unknown>; children: ReactNode }) {
  return (
    <ProfileDataProvider>
      <SharedSectionContext.Provider value={true}>
        <ProfileSnapshotContext.Provider value={value}>{children}</ProfileSnapshotContext.Provider>
      </SharedSectionContext.Provider>
    </ProfileDataProvider>
  );
}

/**
 * Fills the form's fields from the section, the way the editor fills them from the stored profile, and keeps
 * in `shown` (once the fill is over) what the form then shows. A field the person changes while the fill
 * runs is theirs: the fill leaves it alone, and it counts as showing the section's value, so that what was
 * typed is taken as an edit.
 */
export function useSectionFill(
  container: RefObject<HTMLElement | null>,
  data: Record<string, unknown> | null,
  shown: RefObject<Promise<Record<string, unknown>>>,
) {
  useEffect(() => {
    const el = container.current;
    if (!el || !data) return;
    const typed = new Set<EventTarget>();
    const onEdit = ({ target }: Event) => {
      if (fillingFields() || !target) return;
      // A question is the person's once they answered it: the fill must not pick another of its answers.
      const radio = target instanceof HTMLInputElement && target.type === "radio";
      for (const field of radio ? radioGroups(el)(target.name) : [target]) typed.add(field);
    };
    el.addEventListener("input", onEdit);
    el.addEventListener("change", onEdit);
    const stop = () => {
      el.removeEventListener("input", onEdit);
      el.removeEventListener("change", onEdit);
    };
    const fill = (entries: FillEntry[]) => fillEach(el, entries.filter(([field]) => !typed.has(field)));
    shown.current = fillProfile(el, data, fill).then(() => {
      stop();
      const positioned = positionedFields(el);
      const held = collectProfileFields(el, positioned);
      for (const [field, position] of positioned) {
        if (typed.has(field)) {
          const key = fieldKeyFor(field, position);
          held[key] = data[key];
        }
      }
      return held;
    });
    return stop;
  }, [container, data, shown]);
}

/** The form's fields as the autosave would collect them. */
export function collectEdits(container: HTMLElement | null): Record<string, unknown> {
  return container ? collectProfileFields(container) : {};
}

/**
 * The section's data with the user's edits laid over it, by the editor's rule: a member of the form's own page
 * that the form no longer shows (an entry removed, a closed answer's field) goes; every other member stays as
 * stored. Only fields whose values differ from what the form showed once filled (`shown`) are taken, so that
 * the form's own untouched fields do not grow the section. `changed` names what was set, then what went.
 */
export function applyEdits(
  data: Record<string, unknown>,
  shown: Record<string, unknown>,
  edits: Record<string, unknown>,
): { next: Record<string, unknown>; changed: string[] } {
  const has = (key: string) => Object.prototype.hasOwnProperty.call(data, key);
  const taken: Record<string, unknown> = {};
  const changed: string[] = [];
  for (const [key, value] of Object.entries(edits)) {
    if (shown[key] !== value) {
      taken[key] = value;
      changed.push(key);
    } else if (has(key)) {
      taken[key] = data[key];
    }
  }
  // The pages the form does not show keep all their members, as the editor keeps a page not opened yet.
  const ownPages = new Set(Object.keys(shown).map(tabOfKey));
  const otherPages = new Set(PROFILE_TABS.map((t) => t.id).filter((id) => !ownPages.has(id)));
  const next = withUnownedMembers(taken, data, otherPages);
  for (const key of Object.keys(data)) if (!(key in next)) changed.push(key);
  return { next, changed };
}
