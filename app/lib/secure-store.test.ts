import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, storeEntry, type FakeShell } from "@/test/fake-shell";
import { resetSecureStoreMemory, secureStore } from "./secure-store";

let shell: FakeShell;
const SECRET = "tok-9f8e7d6c5b4a";

beforeEach(() => {
  shell = installFakeShell();
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

const consoleText = () =>
  JSON.stringify([console.log, console.warn, console.error].flatMap((f) => vi.mocked(f).mock.calls));

describe("secureStore", () => {
  it("stores under service Orvanel:<key>, account default_user, and reads it back", async () => {
    await secureStore.set("ov_access_token", SECRET);
    expect(shell.calls[0]).toEqual({
      command: "store_credential",
      args: { service: "Orvanel:ov_access_token", account: "default_user", password: SECRET },
    });
    await expect(secureStore.get("ov_access_token")).resolves.toBe(SECRET);
    expect(window.localStorage.length).toBe(0);
  });

  it("keeps an empty text as a value", async () => {
    await secureStore.set("ov_refresh_token", "");
    await expect(secureStore.get("ov_refresh_token")).resolves.toBe("");
  });

  it("gives null for a key stored nowhere, writing nothing", async () => {
    await expect(secureStore.get("ov_access_token")).resolves.toBeNull();
    expect(shell.commands()).toEqual(["get_credential"]);
  });

  it("moves a key held only in local storage into the credential store", async () => {
    window.localStorage.setItem("ov_refresh_token", SECRET);
    await expect(secureStore.get("ov_refresh_token")).resolves.toBe(SECRET);
    expect(window.localStorage.getItem("ov_refresh_token")).toBeNull();
    expect(shell.credentials.get(storeEntry("ov_refresh_token"))).toBe(SECRET);
    shell.calls.length = 0;
    await expect(secureStore.get("ov_refresh_token")).resolves.toBe(SECRET);
    expect(shell.commands()).toEqual(["get_credential"]);
  });

  it("takes the local item out of local storage also when the credential store refuses it, held for this run", async () => {
    shell.refuseWrites = true;
    window.localStorage.setItem("ov_dek_information_profile", SECRET);
    await expect(secureStore.get("ov_dek_information_profile")).resolves.toBe(SECRET);
    expect(window.localStorage.getItem("ov_dek_information_profile")).toBeNull();
    await expect(secureStore.get("ov_dek_information_profile")).resolves.toBe(SECRET);
  });

  it.each([false, true])("reads that overlap a migration all get the value (store refusing: %s)", async (refuse) => {
    shell.refuseWrites = refuse;
    window.localStorage.setItem("ov_refresh_token", SECRET);
    const reads = await Promise.all([1, 2, 3].map(() => secureStore.get("ov_refresh_token")));
    expect(reads).toEqual([SECRET, SECRET, SECRET]);
    expect(window.localStorage.getItem("ov_refresh_token")).toBeNull();
  });

  it("keeps a refused value in memory only, until the page reloads", async () => {
    shell.refuseWrites = true;
    await expect(secureStore.set("ov_access_token", SECRET)).resolves.toBeUndefined();
    await expect(secureStore.get("ov_access_token")).resolves.toBe(SECRET);
    expect(window.localStorage.length).toBe(0);
    resetSecureStoreMemory();
    await expect(secureStore.get("ov_access_token")).resolves.toBeNull();
  });

  it("prefers the value held in memory over an older one the store kept", async () => {
    await secureStore.set("ov_access_token", "old");
    shell.refuseWrites = true;
    await secureStore.set("ov_access_token", SECRET);
    await expect(secureStore.get("ov_access_token")).resolves.toBe(SECRET);
    shell.refuseWrites = false;
    await secureStore.set("ov_access_token", "newest");
    await expect(secureStore.get("ov_access_token")).resolves.toBe("newest");
  });

  it("remove deletes the entry, the memory copy and any local item, and never rejects", async () => {
    await secureStore.set("ov_access_token", SECRET);
    window.localStorage.setItem("ov_access_token", "legacy");
    await secureStore.remove("ov_access_token");
    expect(shell.credentials.size).toBe(0);
    expect(window.localStorage.getItem("ov_access_token")).toBeNull();
    await expect(secureStore.remove("ov_access_token")).resolves.toBeUndefined();
    shell.refuseWrites = true;
    await secureStore.set("k", SECRET);
    await secureStore.remove("k");
    await expect(secureStore.get("k")).resolves.toBeNull();
  });

  it("never writes a value to the console", async () => {
    window.localStorage.setItem("a", SECRET);
    await secureStore.get("a");
    shell.refuseWrites = true;
    await secureStore.set("b", SECRET);
    await secureStore.get("b");
    await secureStore.remove("c");
    expect(consoleText()).toContain("secureStore");
    expect(consoleText()).not.toContain(SECRET);
  });
});
