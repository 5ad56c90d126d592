// Which profile form shows a shared section in the viewer, how the viewer hands the form the section, and how
// it reads the user's edits back out of the form.
import { useEffect, type ComponentType, type ReactNode, type RefObject } from "react";
import { ProfileDataProvider } from "@/statement/statement-store";
import { withUnownedMembers } from "../profile/autosave-engine";
import { collectProfileFields } from "../profile/editor-fields";
import { PROFILE_TABS, tabOfKey } from "../lib/field-names";
import { fillProfile } from "../profile/fill";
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
 * in `shown` what the form then holds.
 */
export function useSectionFill(
  container: RefObject<HTMLElement | null>,
  data: Record<string, unknown> | null,
  shown: RefObject<Record<string, unknown>>,
) {
  useEffect(() => {
    const el = container.current;
    if (!el || !data) return;
    void fillProfile(el, data).then(() => {
      shown.current = collectEdits(el);
    });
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
