// The settings page's state and its calls: the open section, the stored preferences (each change stored at
// once), biometric unlock, the lock PIN, the storage mode with what the server holds, the whole-profile cloud
// copy and which dialog is open. Each call says what came of it in a toast; the views only show this state.
import { useEffect, useRef, useState } from "react";
import { toast } from "@/components/ui/sonner";
import { getSyncStatus } from "@/cloud/cloud-sync";
import { NoLocalProfile, saveProfileToCloud, UploadNotCleared } from "@/cloud/profile-upload";
import type { ApiClient } from "@/lib/api-client";
import { disableBiometric, enableBiometric, isBiometricEnabled } from "@/lib/biometric";
import { getPublicKey } from "@/lib/bridge";
import { failureText } from "@/lib/failure-text";
import { hasLockPin, removeLockPin } from "@/lib/lock-pin";
import { secureStore } from "@/lib/secure-store";
import { loadSettings, saveSetting, type AppSettings, type SettingKey } from "./settings-model";
import { useServerSections } from "./use-server-sections";

export const TIMEOUT_WITHOUT_PIN =
  "You need to set a lock PIN before enabling session timeout. The app will prompt you to set one when the timeout triggers.";

/** The page's sections, in the order the page lists them. */
export const SECTION_IDS = ["general", "storage", "security", "notifications", "appearance", "data"] as const;
export type SectionId = (typeof SECTION_IDS)[number];

/** The page's dialogs; at most one is open. */
export type SettingsDialog = "pin" | "delete" | "storage";

export function useSettingsPage(client: ApiClient) {
  const [section, setSection] = useState<SectionId>("general");
  const [settings, setSettings] = useState<AppSettings>(loadSettings);
  const [pinConfigured, setPinConfigured] = useState(hasLockPin);
  const [dialog, setDialog] = useState<SettingsDialog | null>(null);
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
    getPublicKey().then(
      (key) => live.current && setOwnKey(key),
      (e) => console.warn("No fingerprint of this computer's key:", failureText(e)),
    );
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
      console.error("Toggling biometric unlock failed:", failureText(e));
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

  const pinSet = () => {
    setDialog(null);
    setPinConfigured(true);
    toast.success("Lock PIN set successfully! Session timeout is now enabled.");
  };

  const saveToCloud = async () => {
    try {
      await saveProfileToCloud(client);
      toast.success("Information Profile saved to cloud securely.");
    } catch (e) {
      const message = failureText(e);
      console.error("Cloud save failed:", message);
      toast.error(e instanceof NoLocalProfile || e instanceof UploadNotCleared ? message : `Cloud save failed: ${message}`);
    }
    // The question before the upload may have turned the mode back to local.
    setSyncStatus(getSyncStatus());
    setUploads((n) => n + 1);
  };

  const modeSelected = () => {
    setDialog(null);
    setSyncStatus(getSyncStatus());
  };

  return {
    section,
    setSection,
    settings,
    update,
    pinConfigured,
    biometricOn,
    toggleBiometric,
    ownKey,
    askRemovePin,
    pinSet,
    showPassword,
    toggleShowPassword: () => setShowPassword((s) => !s),
    syncStatus,
    /** What the server holds of this account, asked while the storage section is open. */
    onServer,
    saveToCloud,
    modeSelected,
    dialog,
    /** Opens `which`, or closes the open dialog for null. */
    setDialog,
  };
}

export type SettingsPageState = ReturnType<typeof useSettingsPage>;
