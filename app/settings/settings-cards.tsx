// The content of each section of the settings page, with the card's title and description. Each view shows
// the page's state (`useSettingsPage`) and hands every change to it.
import { CloudIcon, EyeIcon, EyeOffIcon, HardDriveIcon } from "lucide-react";
import type { ComponentType } from "react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { Separator } from "@/components/ui/separator";
import { TEST_LOCK_EVENT } from "@/lib/lock-pin";
import { KeyFingerprint } from "@/section-sharing/key-trust";
import { ModeCard, ServerSectionsLine, SettingChoice, SettingSwitch, SettingText, SwitchRow } from "./settings-fields";
import type { SectionId, SettingsPageState } from "./use-settings-page";

type View = ComponentType<{ page: SettingsPageState }>;

function GeneralSection({ page }: { page: SettingsPageState }) {
  return (
    <div className="space-y-4">
      <div className="grid gap-4 sm:grid-cols-2">
        <SettingText page={page} name="firstName" label="First Name" placeholder="Enter your first name" />
        <SettingText page={page} name="lastName" label="Last Name" placeholder="Enter your last name" />
      </div>
      <SettingText page={page} name="email" label="Email Address" placeholder="Enter your email address" />
      <div className="grid gap-4 sm:grid-cols-3">
        <SettingChoice page={page} name="timezone" label="Timezone" />
        <SettingChoice page={page} name="language" label="Language" />
        <SettingChoice page={page} name="dateFormat" label="Date Format" />
      </div>
    </div>
  );
}

function StorageSection({ page }: { page: SettingsPageState }) {
  const { syncStatus, onServer } = page;
  // The mode's promise is the mode's; what the server holds right now is said beside it on the current card.
  const held =
    onServer.kind === "stored" && onServer.count > 0 ? `Now stored encrypted on the server: ${onServer.names.join(", ")}` : null;
  const local = syncStatus.mode === "local";
  return (
    <div className="space-y-4">
      <div className="border bg-muted p-3 text-sm">
        <p>
          <span className="font-medium">Current Mode:</span>{" "}
          {syncStatus.mode === "cloud" ? "Cloud Storage" : "Local Storage Only"}
        </p>
        {syncStatus.lastSyncTimestamp !== null && (
          <p className="text-muted-foreground">Last synced: {new Date(syncStatus.lastSyncTimestamp).toLocaleString()}</p>
        )}
        <ServerSectionsLine state={onServer} />
      </div>
      <div className="grid gap-4 md:grid-cols-2">
        <ModeCard
          current={local}
          note={local ? held : null}
          icon={<HardDriveIcon className="size-5" aria-hidden />}
          title="Local Storage Only"
          description="Your data stays on your computer and never leaves your device. Maximum privacy, but no sharing capabilities."
          points={[
            // Claimed only once the server was asked and holds nothing of this account.
            ...(onServer.kind === "stored" && onServer.count === 0
              ? [[true, "Data never uploaded anywhere"] as [boolean, string]]
              : []),
            [false, "Cannot share with others"],
          ]}
        />
        <ModeCard
          current={!local}
          note={local ? null : held}
          icon={<CloudIcon className="size-5" aria-hidden />}
          title="Cloud Storage (Recommended)"
          description="End-to-end encrypted storage on our servers. Enables sharing."
          points={[
            [true, "End-to-end encrypted - we cannot read your data"],
            [true, "Share sections with family & advisors"],
            [true, "Encrypted copy on the server, opened with this computer's keys"],
          ]}
        />
      </div>
      <Button variant="outline" onClick={() => page.setDialog("storage")}>
        Change Storage Mode
      </Button>
    </div>
  );
}

function SecuritySection({ page }: { page: SettingsPageState }) {
  return (
    <div className="space-y-4">
      <KeyFingerprint label="Your security key: " publicKey={page.ownKey} />
      <SettingSwitch
        page={page}
        name="twoFactorEnabled"
        label="Two-Factor Authentication"
        description="Add an extra layer of security to your account"
      />
      <SwitchRow
        id="biometric"
        label="Biometric Authentication"
        description="Use Touch ID or Windows Hello to log in"
        checked={page.biometricOn}
        onCheckedChange={(v) => void page.toggleBiometric(v)}
      />
      <SettingSwitch
        page={page}
        name="loginNotifications"
        label="Login Notifications"
        description="Get notified of new login attempts"
      />
      <SettingSwitch
        page={page}
        name="passwordChangeRequired"
        label="Require Password Change"
        description="Force password change on next login"
      />
      <LockPinPanel page={page} />
      <SettingChoice page={page} name="sessionTimeout" label="Session Timeout" disabled={!page.pinConfigured} />
      {!page.pinConfigured && (
        <p className="text-sm text-muted-foreground">⚠️ Set a lock PIN above to enable session timeout</p>
      )}
      <Separator />
      <PasswordPanel page={page} />
    </div>
  );
}

function LockPinPanel({ page }: { page: SettingsPageState }) {
  const { pinConfigured } = page;
  return (
    <div className="space-y-3 border p-4">
      <div className="flex items-start justify-between gap-4">
        <div>
          <p className="text-sm font-medium">Lock Screen PIN</p>
          <p className="text-sm text-muted-foreground">
            {pinConfigured ? "PIN is configured" : "Set a PIN to enable session timeout"}
          </p>
        </div>
        {pinConfigured && <Badge variant="secondary">✓ Active</Badge>}
      </div>
      <div className="flex flex-wrap gap-2">
        <Button variant="outline" size="sm" onClick={() => page.setDialog("pin")}>
          {pinConfigured ? "Change PIN" : "Set PIN"}
        </Button>
        {pinConfigured && (
          <>
            <Button variant="outline" size="sm" onClick={page.askRemovePin}>
              Remove
            </Button>
            <Button variant="outline" size="sm" onClick={() => window.dispatchEvent(new Event(TEST_LOCK_EVENT))}>
              Test Lock
            </Button>
          </>
        )}
      </div>
    </div>
  );
}

function PasswordPanel({ page }: { page: SettingsPageState }) {
  const { showPassword } = page;
  return (
    <div className="space-y-4">
      <p className="text-sm font-medium">Change Password</p>
      <div className="space-y-2">
        <Label htmlFor="current-password">Current Password</Label>
        <div className="relative">
          <Input
            id="current-password"
            type={showPassword ? "text" : "password"}
            placeholder="Enter current password"
            autoComplete="current-password"
            className="pr-10"
          />
          <Button
            type="button"
            variant="ghost"
            size="icon"
            className="absolute top-0 right-0"
            aria-label={showPassword ? "Hide password" : "Show password"}
            onClick={page.toggleShowPassword}
          >
            {showPassword ? <EyeOffIcon /> : <EyeIcon />}
          </Button>
        </div>
      </div>
      <div className="space-y-2">
        <Label htmlFor="new-password">New Password</Label>
        <Input id="new-password" type="password" placeholder="Enter new password" autoComplete="new-password" />
      </div>
      <div className="space-y-2">
        <Label htmlFor="confirm-password">Confirm New Password</Label>
        <Input id="confirm-password" type="password" placeholder="Confirm new password" autoComplete="new-password" />
      </div>
      {/* The backend offers no password change yet. */}
      <Button variant="outline">Update Password</Button>
    </div>
  );
}

const NOTIFICATION_SWITCHES = [
  ["emailNotifications", "Email Notifications", "Receive important updates via email"],
  ["pushNotifications", "Push Notifications", "Receive browser push notifications"],
  ["reminderEmails", "Reminder Emails", "Get reminded about incomplete tasks"],
  ["securityAlerts", "Security Alerts", "Get notified of security-related events"],
  ["weeklyDigest", "Weekly Digest", "Receive a weekly summary of your activity"],
] as const;

function NotificationsSection({ page }: { page: SettingsPageState }) {
  return (
    <div className="space-y-4">
      {NOTIFICATION_SWITCHES.map(([name, label, description]) => (
        <SettingSwitch key={name} page={page} name={name} label={label} description={description} />
      ))}
    </div>
  );
}

function AppearanceSection({ page }: { page: SettingsPageState }) {
  return (
    <div className="space-y-4">
      <div className="grid gap-4 sm:grid-cols-2">
        <SettingChoice page={page} name="theme" label="Theme" />
        <SettingChoice page={page} name="fontSize" label="Font Size" />
      </div>
      <SettingSwitch
        page={page}
        name="compactMode"
        label="Compact Mode"
        description="Use a more compact layout to fit more content"
      />
    </div>
  );
}

function DataSection({ page }: { page: SettingsPageState }) {
  return (
    <div className="space-y-4">
      <SettingSwitch page={page} name="autoBackup" label="Automatic Backup" description="Automatically backup your data" />
      <div className="grid gap-4 sm:grid-cols-3">
        <SettingChoice page={page} name="backupFrequency" label="Backup Frequency" />
        <SettingChoice page={page} name="dataRetention" label="Data Retention (days)" />
        <SettingChoice page={page} name="exportFormat" label="Default Export Format" />
      </div>
      <Separator />
      <div className="space-y-2">
        <p className="text-sm font-medium">Data Management</p>
        <div className="flex flex-wrap gap-2">
          <Button variant="outline" onClick={() => console.log("Export data requested")}>
            Export Data
          </Button>
          <Button variant="outline" onClick={() => console.log("Import data requested")}>
            Import Data
          </Button>
          <Button variant="outline" onClick={() => void page.saveToCloud()}>
            Save Information Profile to Cloud
          </Button>
        </div>
      </div>
      <Separator />
      <div className="space-y-3 border border-destructive/40 bg-destructive/5 p-4">
        <p className="text-sm font-medium text-destructive">Danger Zone</p>
        <div className="flex flex-wrap items-center justify-between gap-4">
          <div>
            <p className="text-sm font-medium">Delete Account</p>
            <p className="text-sm text-muted-foreground">Permanently delete your account and all associated data</p>
          </div>
          <Button variant="destructive" onClick={() => page.setDialog("delete")}>
            Delete Account
          </Button>
        </div>
      </div>
    </div>
  );
}

export const SECTION_CARDS: Record<SectionId, { title: string; description: string; View: View }> = {
  general: {
    title: "General Settings",
    description: "Manage your basic account information and preferences",
    View: GeneralSection,
  },
  storage: {
    title: "Storage Mode",
    description: "Choose how your information profile data is stored",
    View: StorageSection,
  },
  security: {
    title: "Security Settings",
    description: "Manage your account security and privacy preferences",
    View: SecuritySection,
  },
  notifications: {
    title: "Notification Settings",
    description: "Choose how you want to be notified about important updates",
    View: NotificationsSection,
  },
  appearance: {
    title: "Appearance Settings",
    description: "Customize the look and feel of your application",
    View: AppearanceSection,
  },
  data: {
    title: "Data & Backup Settings",
    description: "Manage your data, backups, and export options",
    View: DataSection,
  },
};
