// The editor's cloud pieces: the conflict guard opens the dialog only in cloud mode and only for a conflict;
// the autosave's sync fails loudly so that the profile stays marked.
import { configure, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { sectionsApi } from "@/lib/api";
import { installFakeShell } from "@/test/fake-shell";
import { cloudAutosave, SyncConflictGuard } from "./cloud-hooks";

// The suite runs beside builds and other tests: wait as a busy machine needs.
configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

const LOCAL = Date.parse("2026-03-01T10:00:00Z");

/** A cloud copy of Assets, `ms` newer than the local profile, that this computer opens. */
function cloudNewerBy(ms: number) {
  const fake = installFakeShell({
    load_profile_data: () => JSON.stringify({ "assets.bankName": "B", _lastModified: LOCAL }),
    decrypt_section_from_storage: () => ({ plaintext: "{}" }),
  });
  window.localStorage.setItem("section_dek_s1", JSON.stringify({ encryptedDek: "k", dekNonce: "n" }));
  const at = new Date(LOCAL + ms).toISOString();
  vi.spyOn(sectionsApi, "getMySections").mockResolvedValue({
    sections: [{ id: "s1", sectionName: "assets", version: 1, createdAt: at, updatedAt: at }],
  });
  vi.spyOn(sectionsApi, "getSection").mockResolvedValue({ encryptedData: "AAAA", nonce: "AAAA" });
  return fake;
}

beforeEach(() => {
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

describe("SyncConflictGuard", () => {
  it.each([
    ["cloud", 2 * 3_600_000, true],
    ["cloud", 3_600_000, false],
    ["local", 2 * 3_600_000, false],
  ])("in %s mode with the cloud %d ms newer, the dialog opens: %s", async (mode, gap, opens) => {
    window.localStorage.setItem("orv_storage_mode", mode);
    cloudNewerBy(gap);
    render(<SyncConflictGuard onDownloading={() => {}} delayMs={10} />);
    if (opens) {
      expect(await screen.findByText("Sync Conflict")).toBeInTheDocument();
      expect(screen.getByText("Difference: 2 hours ago")).toBeInTheDocument();
    } else {
      await new Promise((r) => setTimeout(r, 100));
      expect(screen.queryByText("Sync Conflict")).toBeNull();
    }
  });

  it("choosing the local version closes the dialog and uploads it again", async () => {
    window.localStorage.setItem("orv_storage_mode", "cloud");
    const fake = cloudNewerBy(2 * 3_600_000);
    fake.handlers.encrypt_section_for_storage = () => ({ encrypted_data: "AAAA", nonce: "n", encrypted_dek: "k", dek_nonce: "d" });
    vi.spyOn(sectionsApi, "getOutgoingShares").mockResolvedValue({ recipients: [] });
    const upload = vi.spyOn(sectionsApi, "uploadSection").mockResolvedValue({ sectionId: "s2" });
    render(<SyncConflictGuard onDownloading={() => {}} delayMs={10} />);
    await userEvent.click(await screen.findByRole("button", { name: /Local Version/ }));
    await waitFor(() => expect(upload).toHaveBeenCalledWith("assets", "AAAA", "n", expect.objectContaining({ newKey: true })));
    expect(screen.queryByText("Sync Conflict")).toBeNull();
  });
});

it("while the dialog waits for a choice, the autosave's sync uploads nothing", async () => {
  window.localStorage.setItem("orv_storage_mode", "cloud");
  const fake = cloudNewerBy(2 * 3_600_000);
  const view = render(<SyncConflictGuard onDownloading={() => {}} delayMs={10} />);
  await screen.findByText("Sync Conflict");
  await expect(cloudAutosave.sync()).rejects.toThrow("Waiting for a choice in the Sync Conflict dialog");
  expect(fake.commands()).not.toContain("encrypt_section_for_storage");
  view.unmount();
  await expect(cloudAutosave.sync()).rejects.not.toThrow("Waiting for a choice");
});

it("the autosave's sync throws the failure's text", async () => {
  window.localStorage.setItem("orv_storage_mode", "cloud");
  installFakeShell({ load_profile_data: () => "" });
  expect(cloudAutosave.isActive()).toBe(true);
  await expect(cloudAutosave.sync()).rejects.toThrow(
    "No profile data found. Please fill out your Information Profile first.",
  );
});
