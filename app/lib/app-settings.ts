// The user's settings object in local storage. Several pages read it and each writes only the members it
// changes, so members set elsewhere keep their stored values.
import { useSyncExternalStore } from "react";

export const APP_SETTINGS_KEY = "app-settings";

/** Fired on the window when a member is stored, so pages open beside the settings follow at once. */
export const SETTINGS_CHANGED_EVENT = "app-settings-changed";

export type StoredSettings = Record<string, unknown>;

const isObject = (v: unknown): v is StoredSettings => typeof v === "object" && v !== null && !Array.isArray(v);

/** The stored settings object; null when none is stored. Throws when the stored text is not JSON. */
export function readStoredSettings(): StoredSettings | null {
  const text = window.localStorage.getItem(APP_SETTINGS_KEY);
  if (text === null) return null;
  const parsed: unknown = JSON.parse(text);
  return isObject(parsed) ? parsed : null;
}

/** Sets one member of the stored object (an empty one when none is stored) and stores it again. Throws. */
export function storeSettingMember(key: string, value: unknown): void {
  const stored = readStoredSettings() ?? {};
  stored[key] = value;
  window.localStorage.setItem(APP_SETTINGS_KEY, JSON.stringify(stored));
  window.dispatchEvent(new Event(SETTINGS_CHANGED_EVENT));
}

/** Minutes the session lock may take; 0 turns it off. */
export const SESSION_TIMEOUT_MINUTES = [0, 1, 2, 5, 10, 15, 30, 45, 60, 90, 120, 180, 240, 300, 360, 480, 720] as const;
export const DEFAULT_SESSION_TIMEOUT = 30;

/** The stored `sessionTimeout` (text or number) when it is one of the allowed values, otherwise 30. */
export function readSessionTimeout(): number {
  let value: unknown;
  try {
    value = readStoredSettings()?.sessionTimeout;
  } catch {
    return DEFAULT_SESSION_TIMEOUT;
  }
  if (typeof value !== "number" && typeof value !== "string") return DEFAULT_SESSION_TIMEOUT;
  if (typeof value === "string" && value.trim() === "") return DEFAULT_SESSION_TIMEOUT;
  const minutes = Number(value);
  return (SESSION_TIMEOUT_MINUTES as readonly number[]).includes(minutes) ? minutes : DEFAULT_SESSION_TIMEOUT;
}

/** The session time-out in force, following each change stored here or by another window. */
export function useSessionTimeout(): number {
  return useSyncExternalStore(subscribeSettings, readSessionTimeout);
}

function subscribeSettings(changed: () => void): () => void {
  window.addEventListener(SETTINGS_CHANGED_EVENT, changed);
  window.addEventListener("storage", changed);
  return () => {
    window.removeEventListener(SETTINGS_CHANGED_EVENT, changed);
    window.removeEventListener("storage", changed);
  };
}
