// The settings page's view of the stored settings object: every member with its default and the choices the
// page offers. Reading lays the stored members over the defaults; writing stores one member at a time, so
// members that other pages write keep their stored values.
import { readStoredSettings, storeSettingMember } from "@/lib/app-settings";
import { failureText } from "@/lib/failure-text";

export interface AppSettings {
  firstName: string;
  lastName: string;
  email: string;
  timezone: string;
  language: string;
  dateFormat: string;
  twoFactorEnabled: boolean;
  sessionTimeout: string;
  passwordChangeRequired: boolean;
  loginNotifications: boolean;
  emailNotifications: boolean;
  pushNotifications: boolean;
  reminderEmails: boolean;
  securityAlerts: boolean;
  weeklyDigest: boolean;
  theme: string;
  fontSize: string;
  compactMode: boolean;
  autoBackup: boolean;
  backupFrequency: string;
  dataRetention: string;
  exportFormat: string;
}

export type SettingKey = keyof AppSettings;

export const DEFAULT_SETTINGS: Readonly<AppSettings> = {
  firstName: "",
  lastName: "",
  email: "",
  timezone: "America/New_York",
  language: "en",
  dateFormat: "MM/DD/YYYY",
  twoFactorEnabled: false,
  sessionTimeout: "30",
  passwordChangeRequired: false,
  loginNotifications: true,
  emailNotifications: true,
  pushNotifications: false,
  reminderEmails: true,
  securityAlerts: true,
  weeklyDigest: false,
  theme: "light",
  fontSize: "medium",
  compactMode: false,
  autoBackup: true,
  backupFrequency: "daily",
  dataRetention: "7",
  exportFormat: "pdf",
};

/** Stored value and label of each choice. */
export type Choices = readonly (readonly [value: string, label: string])[];

export const CHOICES = {
  timezone: [
    ["America/New_York", "Eastern Time"],
    ["America/Chicago", "Central Time"],
    ["America/Denver", "Mountain Time"],
    ["America/Los_Angeles", "Pacific Time"],
    ["UTC", "UTC"],
  ],
  language: [
    ["en", "English"],
    ["es", "Spanish"],
    ["fr", "French"],
    ["de", "German"],
  ],
  dateFormat: [
    ["MM/DD/YYYY", "MM/DD/YYYY"],
    ["DD/MM/YYYY", "DD/MM/YYYY"],
    ["YYYY-MM-DD", "YYYY-MM-DD"],
  ],
  sessionTimeout: [
    ["0", "Disabled"],
    ["1", "1 minute"],
    ["2", "2 minutes"],
    ["5", "5 minutes"],
    ["10", "10 minutes"],
    ["15", "15 minutes"],
    ["30", "30 minutes"],
    ["45", "45 minutes"],
    ["60", "1 hour"],
    ["90", "1.5 hours"],
    ["120", "2 hours"],
    ["180", "3 hours"],
    ["240", "4 hours"],
    ["300", "5 hours"],
    ["360", "6 hours"],
    ["480", "8 hours"],
    ["720", "12 hours"],
  ],
  theme: [
    ["light", "Light"],
    ["dark", "Dark"],
    ["system", "System"],
  ],
  fontSize: [
    ["small", "Small"],
    ["medium", "Medium"],
    ["large", "Large"],
  ],
  backupFrequency: [
    ["daily", "Daily"],
    ["weekly", "Weekly"],
    ["monthly", "Monthly"],
  ],
  dataRetention: [
    ["7", "7 days"],
    ["30", "30 days"],
    ["90", "90 days"],
    ["365", "1 year"],
  ],
  exportFormat: [
    ["pdf", "PDF"],
    ["csv", "CSV"],
    ["json", "JSON"],
  ],
} as const satisfies Partial<Record<SettingKey, Choices>>;

/**
 * The defaults with the stored members laid over them. A member whose stored type differs from its default's
 * is left at the default (a number stands for its text, as other pages may store a time-out as a number),
 * so that a switch never receives text and a choice never receives an object.
 */
export function loadSettings(): AppSettings {
  const settings: AppSettings = { ...DEFAULT_SETTINGS };
  let stored: Record<string, unknown> | null;
  try {
    stored = readStoredSettings();
  } catch (e) {
    console.error("Failed to load settings:", failureText(e));
    return settings;
  }
  if (!stored) return settings;
  const target = settings as unknown as Record<string, unknown>;
  for (const key of Object.keys(DEFAULT_SETTINGS) as SettingKey[]) {
    const value = stored[key];
    const wanted = typeof DEFAULT_SETTINGS[key];
    if (typeof value === wanted) target[key] = value;
    else if (wanted === "string" && typeof value === "number" && Number.isFinite(value)) target[key] = String(value);
  }
  return settings;
}

/** Stores one member; false (and a console line) when the stored object cannot be read or written. */
export function saveSetting<K extends SettingKey>(key: K, value: AppSettings[K]): boolean {
  try {
    storeSettingMember(key, value);
    return true;
  } catch (e) {
    console.error("Failed to save setting to localStorage:", failureText(e));
    return false;
  }
}
