import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "@/test/fake-shell";
import { biometricUnlock, disableBiometric, enableBiometric, isBiometricEnabled } from "./biometric";

let shell: FakeShell;
const ENTRY = "orvanel\u0000refresh_token";

beforeEach(() => {
  shell = installFakeShell();
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

const verifies = (answer: boolean) => {
  shell.handlers.authenticate_biometric = () => answer;
};

describe("biometric unlock", () => {
  it.each([
    [true, "true", true],
    [false, "true", false],
    [true, null, false],
  ])("available %s, flag %s: enabled is %s", async (available, flag, expected) => {
    shell.handlers.check_biometric_availability = () => available;
    if (flag) window.localStorage.setItem("biometric_enabled", flag);
    await expect(isBiometricEnabled()).resolves.toBe(expected);
  });

  it("enable asks with its prompt, stores the copy and sets the flag", async () => {
    verifies(true);
    await expect(enableBiometric("rt-1")).resolves.toBe(true);
    expect(shell.calls[0]).toEqual({
      command: "authenticate_biometric",
      args: { message: "Enable biometric unlock for Orvanel" },
    });
    expect(shell.credentials.get(ENTRY)).toBe("rt-1");
    expect(window.localStorage.getItem("biometric_enabled")).toBe("true");
  });

  it("enable declined or failing gives false and leaves the flag unset", async () => {
    verifies(false);
    await expect(enableBiometric("rt-1")).resolves.toBe(false);
    expect(console.warn).toHaveBeenCalledWith("Biometric verification failed");
    verifies(true);
    shell.refuseWrites = true;
    await expect(enableBiometric("rt-1")).resolves.toBe(false);
    expect(window.localStorage.getItem("biometric_enabled")).toBeNull();
    expect(shell.credentials.size).toBe(0);
  });

  it("unlock gives the stored copy after verification with its prompt, null otherwise", async () => {
    verifies(true);
    await enableBiometric("rt-1");
    shell.calls.length = 0;
    await expect(biometricUnlock()).resolves.toBe("rt-1");
    expect(shell.calls[0].args).toEqual({ message: "Unlock Orvanel" });
    verifies(false);
    await expect(biometricUnlock()).resolves.toBeNull();
  });

  it("disable removes copy and flag; when the delete fails the flag stays as it was", async () => {
    verifies(true);
    await enableBiometric("rt-1");
    await disableBiometric();
    expect(shell.credentials.size).toBe(0);
    expect(window.localStorage.getItem("biometric_enabled")).toBeNull();
    window.localStorage.setItem("biometric_enabled", "true");
    await expect(disableBiometric()).resolves.toBeUndefined();
    expect(window.localStorage.getItem("biometric_enabled")).toBe("true");
    await expect(biometricUnlock()).resolves.toBeNull();
  });
});
