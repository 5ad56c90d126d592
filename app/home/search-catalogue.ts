// What the command palette searches: the home screen's tabs, the profile editor's tabs and a few of its
// sections, the newest uploaded files and the on/off settings. Built anew only when its inputs change.
import Fuse, { type IFuseOptions } from "fuse.js";
import type { FileRecord } from "@/lib/bridge";
import { DEFAULT_SETTINGS, type AppSettings } from "@/settings/settings-model";

export type SearchCategory = "page" | "profile-tab" | "profile-section" | "file" | "setting";

export interface SearchItem {
  id: string;
  title: string;
  description: string;
  category: SearchCategory;
  keywords: string[];
  action?: () => void;
  settingKey?: SettingKey;
  settingValue?: boolean;
  onToggle?: (value: boolean) => void;
  fileId?: string;
  fileSize?: number;
  fileMime?: string | null;
}

// The switches the palette offers; their defaults are the settings page's, except the biometric switch,
// which only the palette shows.
const SHARED_SWITCHES = [
  "twoFactorEnabled",
  "passwordChangeRequired",
  "loginNotifications",
  "emailNotifications",
  "pushNotifications",
  "reminderEmails",
  "securityAlerts",
  "weeklyDigest",
  "compactMode",
  "autoBackup",
] as const;

export const SEARCH_SETTING_DEFAULTS = {
  ...(Object.fromEntries(SHARED_SWITCHES.map((k) => [k, DEFAULT_SETTINGS[k]])) as Pick<
    AppSettings,
    (typeof SHARED_SWITCHES)[number]
  >),
  biometricEnabled: false,
};

export type SettingKey = keyof typeof SEARCH_SETTING_DEFAULTS;
/** The sidebar's copy of the settings: the defaults with every stored member over them. */
export type SearchSettings = typeof SEARCH_SETTING_DEFAULTS & Record<string, unknown>;

type Fixed = [id: string, title: string, description: string, keywords: string[], tab: string];

const PAGES: Fixed[] = [
  ["dashboard", "Dashboard", "Overview of your orvanel", ["home", "overview", "main"], "dashboard"],
  ["checklist", "Checklist", "Track your progress through important tasks", ["tasks", "todo", "progress"], "checklist"],
  ["documents", "Documents", "View and manage your uploaded documents", ["files", "uploads", "pdf", "images", "photos", "scans"], "documents"],
  ["information-profile", "Information Profile", "Your comprehensive personal information", ["profile", "personal", "info", "details"], "information-profile"],
  ["assets-liabilities", "Assets & Liabilities", "Financial snapshot and net worth statement", ["finance", "money", "wealth", "net worth", "financial"], "statement-of-assets"],
  ["sharing-access", "Sharing & Access", "Manage who can access your information", ["share", "permissions", "access", "collaborate"], "sharing-access"],
  ["activity-history", "Activity History", "View your recent activity and changes", ["history", "log", "activity", "recent", "timeline"], "activity-history"],
  ["security", "Security", "Manage your security settings", ["password", "auth", "protection", "authentication"], "security"],
];

const PROFILE = "information-profile";

const PROFILE_TABS: Fixed[] = [
  ["profile-personal-info", "Personal Info", "Basic personal details and contact information", ["name", "address", "contact", "phone", "email", "birthday", "age"], PROFILE],
  ["profile-family", "Family Members", "Information about your family and dependents", ["spouse", "children", "dependents", "relatives", "family"], PROFILE],
  ["profile-insurance", "Insurance", "All your insurance policies", ["life insurance", "health", "home", "policies", "coverage"], PROFILE],
  ["profile-business", "Business", "Business ownership and partnerships", ["company", "self employed", "partnership", "trust", "business"], PROFILE],
  ["profile-advisors", "Advisors", "Professional advisors and contacts", ["lawyer", "accountant", "financial advisor", "professionals", "solicitor"], PROFILE],
  ["profile-assets", "Assets", "Property, investments, and valuables", ["property", "house", "investments", "shares", "savings", "stocks"], PROFILE],
  ["profile-loans", "Loans & Liabilities", "Mortgages, loans, and debts", ["mortgage", "debt", "credit card", "loan", "liabilities"], PROFILE],
  ["profile-estate", "Estate Planning", "Will, trusts, and power of attorney", ["will", "trust", "EPA", "POA", "executor", "estate"], PROFILE],
  ["profile-digital", "Digital Accounts", "Online accounts and digital assets", ["email", "social media", "passwords", "online accounts", "digital"], PROFILE],
  ["profile-healthcare", "Healthcare", "Medical information and healthcare providers", ["doctor", "medical", "medications", "health", "hospital"], PROFILE],
  ["profile-final-wishes", "Final Wishes", "Funeral preferences and final instructions", ["funeral", "burial", "cremation", "memorial", "wishes"], PROFILE],
];

const PROFILE_SECTIONS: Fixed[] = [
  ["section-mortgage", "Mortgages", "Mortgage details and property loans", ["home loan", "property debt", "mortgage"], PROFILE],
  ["section-credit-cards", "Credit Cards", "Credit card accounts and balances", ["credit", "card debt", "credit card"], PROFILE],
  ["section-will", "Will & Testament", "Last will and testament details", ["testament", "beneficiaries", "inheritance", "will"], PROFILE],
  ["section-passwords", "Password Manager", "Password manager and account recovery", ["passwords", "credentials", "login", "password"], PROFILE],
];

const SETTINGS: [id: string, title: string, description: string, keywords: string[], key: SettingKey][] = [
  ["setting-two-factor", "Two-Factor Authentication", "Add an extra layer of security to your account", ["2fa", "two factor", "security", "authentication", "mfa", "otp"], "twoFactorEnabled"],
  ["setting-biometric", "Biometric Authentication", "Use Touch ID or Windows Hello to log in", ["biometric", "fingerprint", "touch id", "windows hello", "face id", "security"], "biometricEnabled"],
  ["setting-password-change", "Require Password Change", "Force password change on next login", ["password", "change", "reset", "security", "force"], "passwordChangeRequired"],
  ["setting-login-notifications", "Login Notifications", "Get notified of new login attempts", ["login", "notification", "security", "alert", "signin", "sign in"], "loginNotifications"],
  ["setting-email-notifications", "Email Notifications", "Receive important updates via email", ["email", "notification", "updates", "alerts", "mail"], "emailNotifications"],
  ["setting-push-notifications", "Push Notifications", "Receive browser push notifications", ["push", "notification", "browser", "alerts", "popup"], "pushNotifications"],
  ["setting-reminder-emails", "Reminder Emails", "Get reminded about incomplete tasks", ["reminder", "email", "tasks", "todo", "notifications"], "reminderEmails"],
  ["setting-security-alerts", "Security Alerts", "Get notified of security-related events", ["security", "alert", "notification", "warning", "threat"], "securityAlerts"],
  ["setting-weekly-digest", "Weekly Digest", "Receive a weekly summary of your activity", ["weekly", "digest", "summary", "email", "report", "activity"], "weeklyDigest"],
  ["setting-compact-mode", "Compact Mode", "Use a more compact layout to fit more content", ["compact", "dense", "layout", "spacing", "appearance"], "compactMode"],
  ["setting-auto-backup", "Automatic Backup", "Automatically backup your data", ["auto", "backup", "automatic", "save", "data"], "autoBackup"],
];

const UNITS = ["B", "KB", "MB", "GB"];

/** "0 B", "512 B", "5.0 B", "1.5 KB", "12 KB"; GB for everything from 1 GiB up. */
export function formatFileSize(bytes: number): string {
  if (bytes === 0) return "0 B";
  let unit = 0;
  while (unit < UNITS.length - 1 && bytes >= 1024 ** (unit + 1)) unit++;
  const value = bytes / 1024 ** unit;
  return `${value.toFixed(value >= 10 ? 0 : 1)} ${UNITS[unit]}`;
}

export interface CatalogueInputs {
  files: FileRecord[];
  settings: SearchSettings;
  onNavigate: (tab: string) => void;
  onToggle: (key: SettingKey, value: boolean) => void;
}

export function buildSearchCatalogue({ files, settings, onNavigate, onToggle }: CatalogueInputs): SearchItem[] {
  const fixed = (category: SearchCategory) =>
    ([id, title, description, keywords, tab]: Fixed): SearchItem => ({
      id,
      title,
      description,
      category,
      keywords,
      action: () => onNavigate(tab),
    });
  return [
    ...PAGES.map(fixed("page")),
    ...PROFILE_TABS.map(fixed("profile-tab")),
    ...PROFILE_SECTIONS.map(fixed("profile-section")),
    ...files.map(
      (f): SearchItem => ({
        id: `file-${f.id}`,
        title: f.original_name,
        description: `${formatFileSize(f.size)} • ${f.kind}`,
        category: "file",
        keywords: [f.original_name, f.kind, f.mime ?? "", "document", "file", "upload"],
        action: () => onNavigate("documents"),
        fileId: f.id,
        fileSize: f.size,
        fileMime: f.mime,
      }),
    ),
    ...SETTINGS.map(
      ([id, title, description, keywords, key]): SearchItem => ({
        id,
        title,
        description,
        category: "setting",
        keywords,
        settingKey: key,
        settingValue: settings[key] === true,
        onToggle: (value) => onToggle(key, value),
      }),
    ),
  ];
}

export const FUSE_OPTIONS: IFuseOptions<SearchItem> = {
  isCaseSensitive: false,
  threshold: 0.4,
  ignoreLocation: true,
  includeScore: true,
  keys: [
    { name: "title", weight: 3 },
    { name: "keywords", weight: 2 },
    { name: "description", weight: 1.5 },
    { name: "category", weight: 0.5 },
  ],
};

/** Rows shown for an empty query: the pages and the first profile tabs, never files or settings. */
export const EMPTY_QUERY_ROWS = 15;
const MAX_SCORE = 0.6;
const MAX_ROWS = 50;

/** Builds the matcher's index once; the returned function answers one query. */
export function createSearch(catalogue: SearchItem[]): (query: string) => SearchItem[] {
  const fuse = new Fuse(catalogue, FUSE_OPTIONS);
  return (query) => {
    if (query.trim() === "") return catalogue.slice(0, EMPTY_QUERY_ROWS);
    return fuse
      .search(query)
      .filter((r) => r.score !== undefined && r.score < MAX_SCORE)
      .slice(0, MAX_ROWS)
      .map((r) => r.item);
  };
}

export const CATEGORY_HEADINGS: [SearchCategory, string][] = [
  ["page", "Page"],
  ["setting", "Setting"],
  ["file", "File"],
  ["profile-tab", "Profile"],
  ["profile-section", "Profile Section"],
];

/** The results in the fixed order of the groups, each group keeping the result order; empty groups left out. */
export function groupResults(results: SearchItem[]): { category: SearchCategory; heading: string; items: SearchItem[] }[] {
  return CATEGORY_HEADINGS.map(([category, heading]) => ({
    category,
    heading,
    items: results.filter((r) => r.category === category),
  })).filter((g) => g.items.length > 0);
}
