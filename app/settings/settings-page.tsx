// The Settings tab: preferences kept in local storage (each change stored at once), biometric unlock, the
// lock PIN, the storage mode, the whole-profile cloud copy and account deletion.
import {
  CheckIcon,
  CloudIcon,
  DatabaseIcon,
  EyeIcon,
  EyeOffIcon,
  HardDriveIcon,
  ShieldIcon,
  BellIcon,
  PaletteIcon,
  UserIcon,
  XIcon,
} from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { Separator } from "@/components/ui/separator";
import { toast } from "@/components/ui/sonner";
import { Switch } from "@/components/ui/switch";
import { getSyncStatus } from "@/cloud/cloud-sync";
import { NoLocalProfile, saveProfileToCloud, UploadNotCleared } from "@/cloud/profile-upload";
import { StorageModeDialog } from "@/cloud/storage-mode-dialog";
import { PinSetupDialog } from "@/home/pin-setup-dialog";
import type { TabPageProps } from "@/home/tab-page";
import { apiClient } from "@/lib/api";
import type { ApiClient } from "@/lib/api-client";
import { disableBiometric, enableBiometric, isBiometricEnabled } from "@/lib/biometric";
import { getPublicKey } from "@/lib/bridge";
import { hasLockPin, removeLockPin } from "@/lib/lock-pin";
import { secureStore } from "@/lib/secure-store";
import { cn } from "@/lib/utils";
import { KeyFingerprint } from "@/section-sharing/key-trust";
import { DeleteAccountDialog } from "./delete-account-dialog";
import { CHOICES, loadSettings, saveSetting, type AppSettings, type Choices, type SettingKey } from "./settings-model";
import { useServerSections, type ServerSections } from "./use-server-sections";

export const TIMEOUT_WITHOUT_PIN =
  "You need to set a lock PIN before enabling session timeout. The app will prompt you to set one when the timeout triggers.";
/** The shell locks at once when this window event arrives. */
export const TEST_LOCK_EVENT = "test-lock-screen";

const SECTIONS = [
  { id: "general", title: "General", icon: UserIcon },
  { id: "storage", title: "Storage Mode", icon: DatabaseIcon },
  { id: "security", title: "Security", icon: ShieldIcon },
  { id: "notifications", title: "Notifications", icon: BellIcon },
  { id: "appearance", title: "Appearance", icon: PaletteIcon },
  { id: "data", title: "Data & Backup", icon: HardDriveIcon },
] as const;

type SectionId = (typeof SECTIONS)[number]["id"];

type BooleanKey = { [K in SettingKey]: AppSettings[K] extends boolean ? K : never }[SettingKey];
type TextKey = Exclude<SettingKey, BooleanKey>;

export interface SettingsPageProps extends Partial<TabPageProps> {
  client?: ApiClient;
}

export function SettingsPage({ client = apiClient }: SettingsPageProps = {}) {
  const [section, setSection] = useState<SectionId>("general");
  const [settings, setSettings] = useState<AppSettings>(loadSettings);
  const [pinConfigured, setPinConfigured] = useState(hasLockPin);
  const [pinDialogOpen, setPinDialogOpen] = useState(false);
  const [deleteOpen, setDeleteOpen] = useState(false);
  const [storageDialogOpen, setStorageDialogOpen] = useState(false);
  const [syncStatus, setSyncStatus] = useState(getSyncStatus);
  const [biometricOn, setBiometricOn] = useState(false);
  const [showPassword, setShowPassword] = useState(false);
  const [ownKey, setOwnKey] = useState<string | null>(null);
  const [uploads, setUploads] = useState(0);
  const onServer = useServerSections(client, section === "storage", uploads);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    void isBiometricEnabled().then((on) => live.current && setBiometricOn(on));
    void getPublicKey().then((key) => live.current && setOwnKey(key));
    return () => {
      live.current = false;
    };
  }, []);

  const update = <K extends SettingKey>(key: K, value: AppSettings[K]) => {
    setSettings((s) => ({ ...s, [key]: value }));
    if (!saveSetting(key, value)) return;
    if (key === "sessionTimeout" && value !== "0" && !hasLockPin()) toast.warning(TIMEOUT_WITHOUT_PIN);
  };

  const toggleBiometric = async (on: boolean) => {
    try {
      if (!on) {
        await disableBiometric();
        setBiometricOn(false);
        toast.success("Biometric authentication disabled");
        return;
      }
      const refreshToken = await secureStore.get(client.refreshKey);
      if (!refreshToken) {
        toast.error("No active session found. Please log in again to enable biometric authentication.");
        return;
      }
      toast.loading("Setting up biometric authentication...");
      const enabled = await enableBiometric(refreshToken);
      toast.dismiss();
      if (enabled) {
        setBiometricOn(true);
        toast.success("Biometric authentication enabled! You can now log in with Touch ID/Windows Hello.");
      } else {
        toast.error("Failed to enable biometric authentication");
      }
    } catch (e) {
      console.error("Toggling biometric unlock failed:", e instanceof Error ? e.message : String(e));
      toast.error("Failed to toggle biometric authentication. Make sure you are logged in.");
    }
  };

  const askRemovePin = () => {
    toast("Remove lock PIN?", {
      description: "This will disable session timeout. Are you sure?",
      action: {
        label: "Remove",
        onClick: () => {
          removeLockPin();
          setPinConfigured(false);
          update("sessionTimeout", "0");
          toast.success("Lock PIN removed successfully.");
        },
      },
      cancel: { label: "Cancel", onClick: () => {} },
    });
  };

  const saveToCloud = async () => {
    try {
      await saveProfileToCloud(client);
      toast.success("Information Profile saved to cloud securely.");
    } catch (e) {
      const message = e instanceof Error ? e.message : String(e);
      console.error("Cloud save failed:", message);
      toast.error(e instanceof NoLocalProfile || e instanceof UploadNotCleared ? message : `Cloud save failed: ${message}`);
    }
    // The question before the upload may have turned the mode back to local.
    setSyncStatus(getSyncStatus());
    setUploads((n) => n + 1);
  };

  const switchRow = (key: BooleanKey, label: string, description: string) => (
    <SwitchRow
      id={key}
      label={label}
      description={description}
      checked={settings[key]}
      onCheckedChange={(v) => update(key, v)}
    />
  );
  const choice = (key: TextKey & keyof typeof CHOICES, label: string, disabled = false) => (
    <ChoiceField
      id={key}
      label={label}
      value={settings[key]}
      choices={CHOICES[key]}
      disabled={disabled}
      onChange={(v) => update(key, v)}
    />
  );
  const text = (key: "firstName" | "lastName" | "email", label: string, placeholder: string) => (
    <div className="space-y-2">
      <Label htmlFor={key}>{label}</Label>
      <Input
        id={key}
        type={key === "email" ? "email" : "text"}
        placeholder={placeholder}
        value={settings[key]}
        onChange={(e) => update(key, e.target.value)}
      />
    </div>
  );

  const cards: Record<SectionId, { title: string; description: string; content: ReactNode }> = {
    general: {
      title: "General Settings",
      description: "Manage your basic account information and preferences",
      content: (
        <div className="space-y-4">
          <div className="grid gap-4 sm:grid-cols-2">
            {text("firstName", "First Name", "Enter your first name")}
            {text("lastName", "Last Name", "Enter your last name")}
          </div>
          {text("email", "Email Address", "Enter your email address")}
          <div className="grid gap-4 sm:grid-cols-3">
            {choice("timezone", "Timezone")}
            {choice("language", "Language")}
            {choice("dateFormat", "Date Format")}
          </div>
        </div>
      ),
    },
    storage: {
      title: "Storage Mode",
      description: "Choose how your information profile data is stored",
      content: (
        <div className="space-y-4">
          <div className="border bg-muted p-3 text-sm">
            <p>
              <span className="font-medium">Current Mode:</span>{" "}
              {syncStatus.mode === "cloud" ? "Cloud Storage" : "Local Storage Only"}
            </p>
            {syncStatus.lastSyncTimestamp !== null && (
              <p className="text-muted-foreground">
                Last synced: {new Date(syncStatus.lastSyncTimestamp).toLocaleString()}
              </p>
            )}
            <ServerSectionsLine state={onServer} />
          </div>
          <div className="grid gap-4 md:grid-cols-2">
            <ModeCard
              current={syncStatus.mode === "local"}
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
              current={syncStatus.mode === "cloud"}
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
          <Button variant="outline" onClick={() => setStorageDialogOpen(true)}>
            Change Storage Mode
          </Button>
        </div>
      ),
    },
    security: {
      title: "Security Settings",
      description: "Manage your account security and privacy preferences",
      content: (
        <div className="space-y-4">
          <KeyFingerprint label="Your security key: " publicKey={ownKey} />
          {switchRow("twoFactorEnabled", "Two-Factor Authentication", "Add an extra layer of security to your account")}
          <SwitchRow
            id="biometric"
            label="Biometric Authentication"
            description="Use Touch ID or Windows Hello to log in"
            checked={biometricOn}
            onCheckedChange={(v) => void toggleBiometric(v)}
          />
          {switchRow("loginNotifications", "Login Notifications", "Get notified of new login attempts")}
          {switchRow("passwordChangeRequired", "Require Password Change", "Force password change on next login")}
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
              <Button variant="outline" size="sm" onClick={() => setPinDialogOpen(true)}>
                {pinConfigured ? "Change PIN" : "Set PIN"}
              </Button>
              {pinConfigured && (
                <>
                  <Button variant="outline" size="sm" onClick={askRemovePin}>
                    Remove
                  </Button>
                  <Button
                    variant="outline"
                    size="sm"
                    onClick={() => window.dispatchEvent(new Event(TEST_LOCK_EVENT))}
                  >
                    Test Lock
                  </Button>
                </>
              )}
            </div>
          </div>
          {choice("sessionTimeout", "Session Timeout", !pinConfigured)}
          {!pinConfigured && (
            <p className="text-sm text-muted-foreground">⚠️ Set a lock PIN above to enable session timeout</p>
          )}
          <Separator />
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
                  onClick={() => setShowPassword((s) => !s)}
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
              <Input
                id="confirm-password"
                type="password"
                placeholder="Confirm new password"
                autoComplete="new-password"
              />
            </div>
            {/* The backend offers no password change yet. */}
            <Button variant="outline">Update Password</Button>
          </div>
        </div>
      ),
    },
    notifications: {
      title: "Notification Settings",
      description: "Choose how you want to be notified about important updates",
      content: (
        <div className="space-y-4">
          {switchRow("emailNotifications", "Email Notifications", "Receive important updates via email")}
          {switchRow("pushNotifications", "Push Notifications", "Receive browser push notifications")}
          {switchRow("reminderEmails", "Reminder Emails", "Get reminded about incomplete tasks")}
          {switchRow("securityAlerts", "Security Alerts", "Get notified of security-related events")}
          {switchRow("weeklyDigest", "Weekly Digest", "Receive a weekly summary of your activity")}
        </div>
      ),
    },
    appearance: {
      title: "Appearance Settings",
      description: "Customize the look and feel of your application",
      content: (
        <div className="space-y-4">
          <div className="grid gap-4 sm:grid-cols-2">
            {choice("theme", "Theme")}
            {choice("fontSize", "Font Size")}
          </div>
          {switchRow("compactMode", "Compact Mode", "Use a more compact layout to fit more content")}
        </div>
      ),
    },
    data: {
      title: "Data & Backup Settings",
      description: "Manage your data, backups, and export options",
      content: (
        <div className="space-y-4">
          {switchRow("autoBackup", "Automatic Backup", "Automatically backup your data")}
          <div className="grid gap-4 sm:grid-cols-3">
            {choice("backupFrequency", "Backup Frequency")}
            {choice("dataRetention", "Data Retention (days)")}
            {choice("exportFormat", "Default Export Format")}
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
              <Button variant="outline" onClick={() => void saveToCloud()}>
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
              <Button variant="destructive" onClick={() => setDeleteOpen(true)}>
                Delete Account
              </Button>
            </div>
          </div>
        </div>
      ),
    },
  };
  const card = cards[section];

  return (
    <div className="space-y-6">
      <h1 className="text-2xl font-semibold">Settings</h1>
      <div className="flex flex-col gap-6 md:flex-row">
        <nav className="flex shrink-0 flex-col gap-1 md:w-56" aria-label="Settings sections">
          {SECTIONS.map(({ id, title, icon: Icon }) => (
            <button
              key={id}
              type="button"
              aria-current={section === id ? "page" : undefined}
              className={cn(
                "flex items-center gap-2 px-3 py-2 text-left text-sm hover:bg-accent",
                section === id && "bg-muted font-medium text-black",
              )}
              onClick={() => setSection(id)}
            >
              <Icon className="size-4" aria-hidden />
              {title}
            </button>
          ))}
        </nav>
        <div className="min-w-0 flex-1 space-y-4">
          <Card>
            <CardHeader>
              <CardTitle>{card.title}</CardTitle>
              <CardDescription>{card.description}</CardDescription>
            </CardHeader>
            <CardContent>{card.content}</CardContent>
          </Card>
          {/* Every change is stored as it is made; the button only reassures. */}
          <div className="flex justify-end">
            <Button>Save Changes</Button>
          </div>
        </div>
      </div>

      <PinSetupDialog
        open={pinDialogOpen}
        onComplete={() => {
          setPinDialogOpen(false);
          setPinConfigured(true);
          toast.success("Lock PIN set successfully! Session timeout is now enabled.");
        }}
        onCancel={() => setPinDialogOpen(false)}
      />
      <DeleteAccountDialog open={deleteOpen} onOpenChange={setDeleteOpen} client={client} />
      <StorageModeDialog
        open={storageDialogOpen}
        onOpenChange={setStorageDialogOpen}
        currentMode={syncStatus.mode}
        onModeSelected={() => {
          setStorageDialogOpen(false);
          setSyncStatus(getSyncStatus());
        }}
      />
    </div>
  );
}

function ServerSectionsLine({ state }: { state: ServerSections }) {
  if (state.kind === "unreachable") return <p className="text-muted-foreground">Could not check the server</p>;
  if (state.kind !== "stored" || state.count === 0) return null;
  return <p data-testid="server-sections">Sections of your profile are stored encrypted on the server ({state.count})</p>;
}

function SwitchRow(props: {
  id: string;
  label: string;
  description: string;
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
}) {
  return (
    <div className="flex items-center justify-between gap-4">
      <div className="space-y-1">
        <Label htmlFor={props.id}>{props.label}</Label>
        <p className="text-sm text-muted-foreground">{props.description}</p>
      </div>
      <Switch id={props.id} checked={props.checked} onCheckedChange={props.onCheckedChange} />
    </div>
  );
}

function ChoiceField(props: {
  id: string;
  label: string;
  value: string;
  choices: Choices;
  disabled?: boolean;
  onChange: (value: string) => void;
}) {
  return (
    <div className="space-y-2">
      <Label htmlFor={props.id}>{props.label}</Label>
      <Select value={props.value} onValueChange={props.onChange} disabled={props.disabled}>
        <SelectTrigger id={props.id} className="w-full">
          <SelectValue />
        </SelectTrigger>
        <SelectContent>
          {props.choices.map(([value, label]) => (
            <SelectItem key={value} value={value}>
              {label}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    </div>
  );
}

function ModeCard(props: {
  current: boolean;
  icon: ReactNode;
  title: string;
  description: string;
  points: [benefit: boolean, text: string][];
}) {
  return (
    <div
      data-current={props.current || undefined}
      className={cn("space-y-2 border p-4", props.current && "border-primary bg-muted")}
    >
      <div className="flex items-center gap-2 font-medium">
        {props.icon}
        {props.title}
      </div>
      <p className="text-sm text-muted-foreground">{props.description}</p>
      <ul className="space-y-1 text-sm">
        {props.points.map(([benefit, point]) => (
          <li key={point} className="flex items-center gap-2">
            {benefit ? (
              <CheckIcon className="size-4 text-green-600" aria-hidden />
            ) : (
              <XIcon className="size-4 text-destructive" aria-hidden />
            )}
            {point}
          </li>
        ))}
      </ul>
    </div>
  );
}
