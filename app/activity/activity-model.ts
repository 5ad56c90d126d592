// The account events the backend records, as the activity list shows them.

export interface ActivityItem {
  id: string;
  eventType: string;
  metadata?: Record<string, unknown> | null;
  ipAddress?: string | null;
  createdAt: string;
}

const EVENT_LABELS: Record<string, string> = {
  login: "Signed in",
  oauth_login: "Signed in with OAuth",
  login_failed: "Failed sign in attempt",
  logout: "Signed out",
  register: "Created account",
  password_changed: "Changed password",
  password_reset_requested: "Requested password reset",
  password_reset_completed: "Reset password",
  section_create: "Created section",
  section_update: "Updated section",
  section_update_direct: "Updated section directly",
  section_share: "Shared section",
  share_revoke: "Revoked share access",
  suggestion_create: "Created suggestion",
  suggestion_resolve: "Resolved suggestion",
  editor_changes_reverted: "Reverted editor changes",
  public_key_change: "Security key changed",
  peer_key_change: "A recipient's security key changed",
};

export function eventLabel(eventType: string): string {
  return Object.hasOwn(EVENT_LABELS, eventType) ? EVENT_LABELS[eventType] : eventType.replaceAll("_", " ");
}

/** The time since `createdAt` in its largest whole unit, rounded down. */
export function timeSince(createdAt: string, now: number = Date.now()): string {
  const seconds = Math.floor((now - new Date(createdAt).getTime()) / 1000);
  if (!(seconds >= 60)) return "just now";
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.floor(hours / 24)}d ago`;
}

/**
 * Where a row leads: section events to the profile editor (with the section's name when known), share events
 * to the sharing tab; null for rows that lead nowhere. The home screen is loaded anew on that tab.
 */
export function activityTarget(item: ActivityItem): string | null {
  if (item.eventType.includes("section")) {
    const params = new URLSearchParams({ tab: "information-profile" });
    const name = item.metadata?.sectionName;
    if (typeof name === "string" && name !== "") params.set("section", name);
    return `/home?${params}`;
  }
  if (item.eventType.includes("share")) return "/home?tab=sharing-access";
  return null;
}
