// User-verification unlock: a second copy of the refresh token under its own credential entry, released only
// after the host has verified the user. None of these functions ever rejects.
import { getInvoke } from "./bridge";

const BIOMETRIC_ENTRY = { service: "orvanel", account: "refresh_token" };
const FLAG = "biometric_enabled";

export async function isBiometricEnabled(): Promise<boolean> {
  try {
    const available = await getInvoke()<boolean>("check_biometric_availability", {});
    return available === true && window.localStorage.getItem(FLAG) === "true";
  } catch (e) {
    console.warn("Biometric availability check failed", e);
    return false;
  }
}

export async function enableBiometric(refreshToken: string): Promise<boolean> {
  try {
    const invoke = getInvoke();
    const verified = await invoke<boolean>("authenticate_biometric", {
      message: "Enable biometric unlock for Orvanel",
    });
    if (verified !== true) {
      console.warn("Biometric verification failed");
      return false;
    }
    await invoke("store_credential", { ...BIOMETRIC_ENTRY, password: refreshToken });
    window.localStorage.setItem(FLAG, "true");
    return true;
  } catch (e) {
    console.error("Enabling biometric unlock failed", e);
    return false;
  }
}

export async function disableBiometric(): Promise<void> {
  try {
    await getInvoke()("delete_credential", BIOMETRIC_ENTRY);
    window.localStorage.removeItem(FLAG);
  } catch (e) {
    console.error("Disabling biometric unlock failed", e);
  }
}

export async function biometricUnlock(): Promise<string | null> {
  try {
    const invoke = getInvoke();
    const verified = await invoke<boolean>("authenticate_biometric", { message: "Unlock Orvanel" });
    if (verified !== true) return null;
    return await invoke<string>("get_credential", BIOMETRIC_ENTRY);
  } catch (e) {
    console.error("Biometric unlock failed", e);
    return null;
  }
}
