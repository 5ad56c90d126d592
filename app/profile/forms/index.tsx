// The eleven form pages, in the order the editor puts them in the document.
import { useCallback, useContext, useRef } from "react";
import { readStoredProfile } from "@/lib/bridge";
import { SOURCES, useProfileData } from "@/statement/statement-store";
import { collectProfileFields, type UnopenedFields } from "../editor-fields";
import { ProfileForm, ProfileReadFailedContext, ProfileReadyContext, SharedSectionContext } from "../form";
import { shownFieldCount } from "../form-state";
import type { FormOpening } from "../use-form-state";
import { compactedProfile, sectionNodes, type FormDef } from "../form-model";
import type { ProfileTabId } from "@/lib/field-names";
import { assetItems, businessAssetItems, businessLiabilityItems, liabilityItems, type ProfileItem } from "../statement-items";
import { assets, loans } from "./assets";
import { advisors, business } from "./business";
import { digitalAccounts, estatePlanning } from "./estate";
import { finalWishes, healthcare } from "./health";
import { familyMembers, insurance, personalInfo } from "./personal";

export const FORMS: readonly FormDef[] = [
  personalInfo,
  familyMembers,
  insurance,
  business,
  advisors,
  assets,
  loans,
  estatePlanning,
  digitalAccounts,
  healthcare,
  finalWishes,
];

type Side = "assets" | "liabilities";

/** Hands a form's items to the statement, only when they differ from what was handed last. */
function useStatementFeed() {
  const data = useProfileData();
  const sent = useRef(new Map<string, string>());
  return useCallback(
    (side: Side, source: string, items: ProfileItem[]) => {
      const text = JSON.stringify(items);
      if (sent.current.get(source) === text) return;
      sent.current.set(source, text);
      (side === "assets" ? data.setAssetSource : data.setLiabilitySource)(source, items);
    },
    [data],
  );
}

const plain = (def: FormDef) => {
  function Tab() {
    return <ProfileForm def={def} />;
  }
  return Tab;
};

export const PersonalInfoTab = plain(personalInfo);
export const FamilyMembersTab = plain(familyMembers);
export const InsuranceTab = plain(insurance);
export const AdvisorsTab = plain(advisors);
export const EstatePlanningTab = plain(estatePlanning);
export const DigitalAccountsTab = plain(digitalAccounts);
export const HealthcareTab = plain(healthcare);
export const FinalWishesTab = plain(finalWishes);

export function BusinessTab() {
  const feed = useStatementFeed();
  return (
    <ProfileForm
      def={business}
      onFieldsChange={(root) => {
        const fields = collectProfileFields(root);
        feed("assets", SOURCES.businessAssets, businessAssetItems(fields));
        feed("liabilities", SOURCES.businessLiabilities, businessLiabilityItems(fields));
      }}
    />
  );
}

/**
 * The Assets form reads the stored profile itself, once (when it may be read), with its lists compacted. A
 * failed read is told to the editor, which then stores nothing: the form would show the assets as none.
 */
const openAssets = (ready: () => Promise<void>, failed: (error: unknown) => void): FormOpening => async () => {
  await ready();
  try {
    const profile = await readStoredProfile();
    return profile ? compactedProfile(sectionNodes(assets), profile) : null;
  } catch (e) {
    console.error("Failed to hydrate AssetsTab from saved profile", e);
    failed(e);
    return null;
  }
};

/** The fields a page's form draws when first opened over `profile` (the Assets lists compacted, as it opens them). */
export const unopenedFieldCount: UnopenedFields = (page, profile) => {
  const def = FORMS.find((f) => f.id === page);
  if (!def) return 0;
  const nodes = sectionNodes(def);
  return shownFieldCount(nodes, def === assets ? compactedProfile(nodes, profile) : profile);
};

export function AssetsTab() {
  const feed = useStatementFeed();
  // A shared section is handed to it like to every other form.
  const shared = useContext(SharedSectionContext);
  const ready = useContext(ProfileReadyContext);
  const failed = useContext(ProfileReadFailedContext);
  return (
    <ProfileForm
      def={assets}
      opening={shared ? undefined : openAssets(ready, failed)}
      onFieldsChange={(root) => feed("assets", SOURCES.profileAssets, assetItems(collectProfileFields(root)))}
    />
  );
}

export function LoansTab() {
  const feed = useStatementFeed();
  return (
    <ProfileForm
      def={loans}
      onFieldsChange={(root) =>
        feed("liabilities", SOURCES.profileLiabilities, liabilityItems(collectProfileFields(root)))
      }
    />
  );
}

export const FORM_TABS: readonly [ProfileTabId, () => React.JSX.Element][] = [
  ["personal-info", PersonalInfoTab],
  ["family-members", FamilyMembersTab],
  ["insurance", InsuranceTab],
  ["business", BusinessTab],
  ["advisors", AdvisorsTab],
  ["assets", AssetsTab],
  ["loans", LoansTab],
  ["estate-planning", EstatePlanningTab],
  ["digital-accounts", DigitalAccountsTab],
  ["healthcare", HealthcareTab],
  ["final-wishes", FinalWishesTab],
];
