// The home screen's tabs and the page each one shows.
//
// A tab's page is a component that takes `TabPageProps` (lib/tab-page.ts; it may ignore them), named in
// `TAB_PAGES` below. Every page receives:
//   - `onNavigate(tab)`: the shell's tab switch; pass one of `TAB_IDS` (the text is used unchanged).
// Only the active tab's page exists: a tab switch unmounts the previous page (save on unmount if you must) and
// mounts the next one afresh. The auth context (`useAuth`) and `useProfileData` are there for every page; the
// content area around the page keeps 1rem on every side and scrolls by itself. The shell catches nothing a
// page throws: each page handles its own failures.
import { ActivityHistory } from "../activity/activity-history";
import { ChecklistPage } from "../dashboard/checklist";
import { DashboardPage } from "../dashboard/dashboard";
import { DocumentsVault } from "../documents/documents-vault";
import { ProfileEditor } from "../profile/editor";
import { SettingsPage } from "../settings/settings-page";
import { SharingTab } from "../section-sharing/sharing-tab";
import { StatementOfAssets } from "../statement/statement";
import type { TabPage } from "@/lib/tab-page";

export const TAB_IDS = [
  "dashboard",
  "checklist",
  "documents",
  "information-profile",
  "statement-of-assets",
  "sharing-access",
  "activity-history",
  "security",
  "settings",
] as const;

export type TabId = (typeof TAB_IDS)[number];

export const TAB_LABELS: Record<TabId, string> = {
  dashboard: "Dashboard",
  checklist: "Checklist",
  documents: "Documents",
  "information-profile": "Information Profile",
  "statement-of-assets": "Assets & Liabilities",
  "sharing-access": "Sharing & Access",
  "activity-history": "Activity History",
  security: "Security",
  settings: "Settings",
};

export function isTabId(value: string | null | undefined): value is TabId {
  return typeof value === "string" && (TAB_IDS as readonly string[]).includes(value);
}

/** The page of each tab; null leaves the content area empty. */
export const TAB_PAGES: Record<TabId, TabPage | null> = {
  dashboard: DashboardPage,
  checklist: ChecklistPage,
  documents: DocumentsVault,
  "information-profile": ProfileEditor,
  "statement-of-assets": StatementOfAssets,
  "sharing-access": SharingTab,
  "activity-history": ActivityHistory,
  // No security page exists; the tab shows an empty content area.
  security: null,
  settings: SettingsPage,
};
