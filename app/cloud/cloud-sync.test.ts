// The section split, the full sync and the download against the real backend with a stand-in for the host's
// section crypto; the conflict check's boundaries against a scripted section list.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { sectionsApi } from "@/lib/api";
import { useTestBackend } from "@/test/account";
import { haveBackend } from "@/test/backend";
import { actAs, registerUser, routeToBackend } from "@/test/backend-users";
import { installFakeShell, type FakeShell } from "@/test/fake-shell";
import { newInstallation } from "@/test/host-crypto";
import {
  atMost,
  createAndUploadSection,
  detectSyncConflict,
  downloadCloudProfile,
  getStorageMode,
  getSyncStatus,
  syncEntireProfile,
} from "./cloud-sync";
import { unreadableText } from "./cloud-question";
import { getSectionDek } from "./section-keys";
import { PROFILE_SECTION_RULES, sectionPart } from "./section-rules";

vi.setConfig({ testTimeout: 30_000 });

const rule = (name: string) => PROFILE_SECTION_RULES.find((r) => r.sectionName === name)!;

/** A fake shell whose stored profile is `profile` and whose section crypto is one installation's. */
function hostWith(profile: Record<string, unknown> | null): FakeShell & { stored: () => string } {
  let text = profile === null ? "" : JSON.stringify(profile);
  const fake = installFakeShell({
    ...newInstallation().handlers,
    load_profile_data: () => text,
    save_profile_data: (a) => {
      text = String(a.profileJson);
      return null;
    },
  });
  return Object.assign(fake, { stored: () => text });
}

beforeEach(() => {
  for (const level of ["log", "warn", "error", "table"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

describe("atMost", () => {
  it("runs at most the limit at once, every item once, and answers in the items' order", async () => {
    let running = 0;
    let most = 0;
    const seen: number[] = [];
    const out = await atMost([5, 1, 4, 2, 3, 0, 6], 3, async (n) => {
      running++;
      most = Math.max(most, running);
      seen.push(n);
      await new Promise((r) => setTimeout(r, n * 3));
      running--;
      return n * 10;
    });
    expect(out).toEqual([50, 10, 40, 20, 30, 0, 60]);
    expect(most).toBe(3);
    expect(seen.sort()).toEqual([0, 1, 2, 3, 4, 5, 6]);
  });
});

describe("sectionPart", () => {
  const profile = {
    will: "yes",
    "willExecutor.name": "Sam",
    "trust.count": "1",
    "estate.assetAddress": "1 Main St",
    "advisors.0.name": "Ann",
    "advisors.0.email": "",
    "insurance.hasLife": false,
    __auto__12: "loose",
    _lastModified: 1,
  };
  it.each([
    // Each member in one section: its form's, else the first rule whose word it holds.
    ["personal_information", ["will", "willExecutor.name", "estate.assetAddress"]],
    ["estate_planning", ["trust.count"]],
    ["advisors", ["advisors.0.name"]],
    ["insurance", ["insurance.hasLife"]],
    ["assets", []],
    ["final_wishes", []],
  ])("%s gets %j", (name, keys) => {
    expect(Object.keys(sectionPart(rule(name), profile)).sort()).toEqual([...keys].sort());
  });
});

describe("storage mode", () => {
  it.each([
    ["cloud", "cloud"],
    ["Cloud", "local"],
    [null, "local"],
  ])("%s reads as %s", (stored, mode) => {
    if (stored !== null) window.localStorage.setItem("orv_storage_mode", stored);
    expect(getStorageMode()).toBe(mode);
    expect(getSyncStatus()).toEqual({ mode, lastSyncTimestamp: null, cloudEnabled: mode === "cloud" });
  });
});

describe("detectSyncConflict", () => {
  const LOCAL = Date.parse("2026-03-01T10:00:00Z");
  it.each([
    // A copy this computer opens: the time gap decides.
    [3_600_000, true, { hasConflict: false, cloudNewer: true, localNewer: false }],
    [3_600_001, true, { hasConflict: true, cloudNewer: true, localNewer: false }],
    [-86_400_000, true, { hasConflict: false, cloudNewer: false, localNewer: true }],
    // A copy it cannot open is a conflict whatever the gap.
    [0, false, { hasConflict: true, cloudNewer: false, localNewer: false, unreadable: ["assets"] }],
    [-86_400_000, false, { hasConflict: true, cloudNewer: false, localNewer: true, unreadable: ["assets"] }],
  ])("cloud %d ms after local, its copy opens here: %s", async (gap, opens, expected) => {
    const host = hostWith({ a: "x", _lastModified: LOCAL });
    host.handlers.decrypt_section_from_storage = () => ({ plaintext: "{}" });
    if (opens) window.localStorage.setItem("section_dek_1", JSON.stringify({ encryptedDek: "k", dekNonce: "n" }));
    const at = (ms: number) => new Date(ms).toISOString().replace("Z", "123Z"); // microseconds, as the backend sends
    vi.spyOn(sectionsApi, "getMySections").mockResolvedValue({
      sections: [
        { id: "1", sectionName: "assets", version: 1, createdAt: at(0), updatedAt: at(LOCAL + gap) },
        { id: "2", sectionName: "information_profile", version: 1, createdAt: at(0), updatedAt: at(LOCAL - 9e7) },
      ],
    });
    vi.spyOn(sectionsApi, "getSection").mockResolvedValue({ encryptedData: "AAAA", nonce: "AAAA" });
    expect(await detectSyncConflict()).toMatchObject({
      unreadable: [],
      ...expected,
      localTimestamp: LOCAL,
      cloudTimestamp: LOCAL + gap,
    });
  });

  it("the whole-profile copy's upload time is no cloud time", async () => {
    hostWith({ a: "x", _lastModified: LOCAL });
    vi.spyOn(sectionsApi, "getMySections").mockResolvedValue({
      sections: [{ id: "2", sectionName: "information_profile", version: 1, createdAt: "", updatedAt: new Date(LOCAL + 9e6).toISOString() }],
    });
    expect(await detectSyncConflict()).toMatchObject({ hasConflict: false, cloudTimestamp: null });
  });

  it("no local time, or a failing listing, is no conflict", async () => {
    hostWith({ a: "x" });
    vi.spyOn(sectionsApi, "getMySections").mockResolvedValue({ sections: [] });
    expect(await detectSyncConflict()).toMatchObject({ hasConflict: false, localTimestamp: null, cloudTimestamp: null });
    vi.spyOn(sectionsApi, "getMySections").mockRejectedValue(new Error("offline"));
    expect(await detectSyncConflict()).toEqual({
      hasConflict: false,
      localTimestamp: null,
      cloudTimestamp: null,
      localNewer: false,
      cloudNewer: false,
      unreadable: [],
    });
  });
});

describe("full sync over a stored profile that cannot be read", () => {
  it("says the host's words, not that there is no profile", async () => {
    installFakeShell({
      load_profile_data: () => {
        throw "Failed to open the store: file is not a database";
      },
    });
    expect(await syncEntireProfile()).toEqual({ success: false, error: "Failed to open the store: file is not a database" });
  });
});

describe.skipIf(!haveBackend)("full sync and download against the real backend", () => {
  const backend = useTestBackend();

  async function signedIn(profile: Record<string, unknown> | null) {
    const host = hostWith(profile);
    routeToBackend(host, backend);
    await actAs(await registerUser(backend, Buffer.alloc(32, 1).toString("base64")));
    return host;
  }

  it("uploads each non-empty section with its key kept, and the download merges them back", async () => {
    const profile = {
      "personalInfo.fullName": "Ada",
      "family.spouseName": "Bob",
      "assets.bankName": "First Bank",
      "assets.count": "1",
      __auto__3: "positional",
      unmatched: "nothing",
      _lastModified: 5,
    };
    await signedIn(profile);
    expect(await syncEntireProfile()).toEqual({ success: true });
    const { sections } = await sectionsApi.getMySections();
    expect(sections.map((s) => s.sectionName).sort()).toEqual(
      ["assets", "family_members", "personal_information"].sort(),
    );
    for (const s of sections) expect(getSectionDek(s.id)).toEqual({ encryptedDek: expect.any(String), dekNonce: expect.any(String) });
    expect(getSyncStatus().lastSyncTimestamp).toEqual(expect.any(Number));

    // The whole-profile copy is no section to read; the sections merge into the stored profile, whose members
    // of no section stay.
    await sectionsApi.uploadSection("information_profile", Buffer.alloc(40).toString("base64"), Buffer.alloc(12).toString("base64"));
    const down = await downloadCloudProfile();
    expect(down).toEqual({
      success: true,
      unreadable: [],
      profile: {
        "personalInfo.fullName": "Ada",
        "family.spouseName": "Bob",
        "assets.bankName": "First Bank",
        "assets.count": "1",
        __auto__3: "positional",
        unmatched: "nothing",
      },
    });
  });

  it("a sync after a sync reads back none of its own copies; a copy sealed elsewhere since is opened and asked about", async () => {
    const host = await signedIn({ "personalInfo.fullName": "Ada", "assets.bankName": "First Bank", _lastModified: 5 });
    expect(await syncEntireProfile()).toEqual({ success: true });
    const reads = vi.spyOn(sectionsApi, "getSection");
    expect(await syncEntireProfile()).toEqual({ success: true });
    expect(reads).not.toHaveBeenCalled();
    expect(host.commands()).not.toContain("decrypt_section_from_storage");

    // Another computer's next version, under a key this one does not keep: the check opens it.
    const assets = (await sectionsApi.getMySections()).sections.find((s) => s.sectionName === "assets")!;
    const other = newInstallation().handlers.encrypt_section_for_storage({ sectionData: "{}" }) as Record<string, string>;
    await sectionsApi.uploadSection("assets", other.encrypted_data, other.nonce, { sectionId: assets.id, newKey: true, shareKeys: [] });
    expect(await syncEntireProfile()).toEqual({ success: false, error: unreadableText(["Assets"]) });
    expect(reads).toHaveBeenCalledTimes(1);
  });

  it("reports the failed sections and goes on with the others; a profile with nothing to share is told so", async () => {
    const host = await signedIn({ "insurance.policyNumber": "P-1", "loans.0.lender": "Bank", "healthcare.doctor": "Dr. Who" });
    const encrypt = host.handlers.encrypt_section_for_storage;
    host.handlers.encrypt_section_for_storage = (a) => {
      if (String(a.sectionData).includes("P-1")) throw "Failed to get device key: the credential store is locked";
      return encrypt(a);
    };
    expect(await syncEntireProfile()).toEqual({
      success: false,
      error:
        "Uploaded 2 sections, but 1 failed: Failed to upload Insurance: Failed to create section: " +
        "Failed to get device key: the credential store is locked",
    });

    // A new account: the server holds no copy an empty part would have to replace.
    await signedIn({ zzz: "no word matches", __auto__1: "x" });
    expect(await syncEntireProfile()).toEqual({
      success: false,
      error: "No sections found to upload. Please fill out your Information Profile first.",
    });
    hostWith(null);
    expect(await syncEntireProfile()).toEqual({
      success: false,
      error: "No profile data found. Please fill out your Information Profile first.",
    });
  });

  it("says why when every upload fails, instead of asking for a profile that is there", async () => {
    const host = await signedIn({ "personalInfo.fullName": "Ada", "assets.bankName": "B" });
    const down = async () => new Response(JSON.stringify({ error: "unavailable", message: "Service down" }), { status: 503 });
    const reach = host.httpFetch;
    host.httpFetch = (url, init) => (url.includes("/sections/upload") ? down() : reach!(url, init));
    const result = await syncEntireProfile();
    expect(result.success).toBe(false);
    expect(result.error).toBe(
      "Uploaded 0 sections, but 2 failed: Failed to upload Personal Information: Failed to create section: Service down",
    );
    // With the listing down too, the check before the upload cannot be made, and nothing is sent.
    host.httpFetch = down;
    expect(await syncEntireProfile()).toEqual({ success: false, error: "Could not check the server's copy: Service down" });
  });

  it("a section's members of another section are ignored; with no kept keys nothing downloads", async () => {
    await signedIn({ "estate.homeAddress": "Old St", "personalInfo.fullName": "Ada" });
    expect(await syncEntireProfile()).toEqual({ success: true });
    await createAndUploadSection("final_wishes", JSON.stringify({ "estate.homeAddress": "New St" }));
    const down = await downloadCloudProfile();
    expect(down.profile).toEqual({ "estate.homeAddress": "Old St", "personalInfo.fullName": "Ada" });
    window.localStorage.clear();
    expect(await downloadCloudProfile()).toEqual({
      success: false,
      unreadable: ["personal_information", "final_wishes"],
      error: "Failed to download any sections. 2 sections failed. Make sure you have the decryption keys.",
    });
  });
});
