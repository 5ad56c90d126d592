// The storage-mode and sync-conflict dialogs, and what each conflict choice does.
import { configure, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { Toaster } from "@/components/ui/sonner";
import { installFakeShell } from "@/test/fake-shell";
import { sectionsApi } from "@/lib/api";
import { unreadableText } from "./cloud-question";
import { StorageModeDialog } from "./storage-mode-dialog";
import { formatGap, resolveSyncConflict, SyncConflictDialog } from "./sync-conflict-dialog";

// The suite runs beside builds and other tests: wait as a busy machine needs.
configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => {
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

describe("StorageModeDialog", () => {
  it("starts at the current mode, records the choice only when confirmed", async () => {
    const onModeSelected = vi.fn();
    const onOpenChange = vi.fn();
    render(<StorageModeDialog open currentMode="local" onOpenChange={onOpenChange} onModeSelected={onModeSelected} />);
    expect(screen.getByRole("button", { name: /Local Storage Only/ })).toHaveAttribute("aria-pressed", "true");
    // The copy opens only on the computer that saved it: no backup, no sync between computers.
    expect(screen.getByRole("button", { name: /Local Storage Only/ })).toHaveTextContent("No copy on the server");
    expect(screen.getByRole("button", { name: /Cloud Storage \(Recommended\)/ })).toHaveTextContent(
      "Encrypted copy on the server, opened with this computer's keys",
    );
    expect(document.body).not.toHaveTextContent(/backup|sync across/i);
    await userEvent.click(screen.getByRole("button", { name: /Cloud Storage \(Recommended\)/ }));
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(window.localStorage.getItem("orv_storage_mode")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Enable Cloud Storage" }));
    expect(window.localStorage.getItem("orv_storage_mode")).toBe("cloud");
    expect(onModeSelected).toHaveBeenCalledWith("cloud");
    expect(onOpenChange).toHaveBeenLastCalledWith(false);
  });
});

describe("SyncConflictDialog", () => {
  it.each([
    [0, "0 second ago"],
    [1_000, "1 second ago"],
    [59_999, "59 seconds ago"],
    [2.5 * 3_600_000, "2 hours ago"],
    [86_400_000, "1 day ago"],
    [-3 * 86_400_000, "3 days ago"],
  ])("a gap of %d ms reads %s", (ms, text) => expect(formatGap(ms)).toBe(text));

  it("marks the newer side, ignores requests to close and hands the choice on", async () => {
    const onResolve = vi.fn();
    const onOpenChange = vi.fn();
    const local = Date.parse("2026-03-01T10:00:00Z");
    render(
      <SyncConflictDialog
        open
        onOpenChange={onOpenChange}
        localTimestamp={local}
        cloudTimestamp={local + 2.5 * 3_600_000}
        localNewer={false}
        onResolve={onResolve}
      />,
    );
    expect(screen.getByText("Difference: 2 hours ago")).toBeInTheDocument();
    expect(screen.queryByTestId("unreadable-sections")).toBeNull();
    const cloud = screen.getByRole("button", { name: /Cloud Version/ });
    // The note comes before the two choices.
    const note = screen.getByText("The selected version will overwrite the other.", { exact: false });
    expect(note.compareDocumentPosition(cloud) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(note).toHaveTextContent("Note: The selected version will overwrite the other.");
    expect(within(cloud).getByText("Newer")).toBeInTheDocument();
    expect(within(cloud).getByText("Stored in the cloud • Most recent")).toBeInTheDocument();
    expect(within(screen.getByRole("button", { name: /Local Version/ })).queryByText("Newer")).toBeNull();
    await userEvent.keyboard("{Escape}");
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    await userEvent.click(cloud);
    expect(onResolve).toHaveBeenCalledWith("cloud");
  });
});

it("the conflict dialog names the sections this computer cannot open by their labels", () => {
  render(
    <SyncConflictDialog
      open
      onOpenChange={() => {}}
      localTimestamp={1}
      cloudTimestamp={1}
      localNewer={false}
      unreadable={["loans", "healthcare"]}
      onResolve={() => {}}
    />,
  );
  expect(screen.getByTestId("unreadable-sections")).toHaveTextContent(
    "Some sections on the server cannot be opened on this computer (they were saved from another computer, or " +
      "this computer's keys were lost): Loans & Liabilities, Healthcare.",
  );
});

describe("resolveSyncConflict", () => {
  /** One cloud section with its key kept here, decrypting to `plaintext`; or a listing that fails. */
  // Each case's copy is a new one: a copy found to open is remembered.
  let copies = 0;
  function cloudWith(plaintext: string | Error, local = "{}") {
    const fake = installFakeShell({
      save_profile_data: () => null,
      load_profile_data: () => local,
      decrypt_section_from_storage: () => ({ plaintext }),
      maybe_snapshot_profile_cmd: () => null,
    });
    const meta = { id: "s1", sectionName: "assets", version: ++copies, createdAt: "", updatedAt: "" };
    if (plaintext instanceof Error) vi.spyOn(sectionsApi, "getMySections").mockRejectedValue(plaintext);
    else vi.spyOn(sectionsApi, "getMySections").mockResolvedValue({ sections: [meta] });
    vi.spyOn(sectionsApi, "getSection").mockResolvedValue({ encryptedData: "AAAA", nonce: "AAAA" });
    window.localStorage.setItem("section_dek_s1", JSON.stringify({ encryptedDek: "k", dekNonce: "n" }));
    return fake;
  }

  it("the cloud version is merged into the stored profile after a snapshot, and the page reloads", async () => {
    const local = { "assets.bankName": "Old", "assets.stray": "gone", __auto__1: "kept", "statement.manual.0.name": "Gift", _lastModified: 5 };
    // The copy's member of another section is no member of it.
    const fake = cloudWith(JSON.stringify({ "assets.bankName": "B", "personalInfo.fullName": "Stray" }), JSON.stringify(local));
    const setDownloading = vi.fn();
    const reload = vi.fn();
    await resolveSyncConflict("cloud", { setDownloading, reload });
    expect(fake.calls.slice(-2)).toEqual([
      { command: "maybe_snapshot_profile_cmd", args: { stableDays: 0 } },
      {
        command: "save_profile_data",
        args: { profileJson: JSON.stringify({ __auto__1: "kept", "statement.manual.0.name": "Gift", "assets.bankName": "B" }) },
      },
    ]);
    expect(setDownloading.mock.calls).toEqual([[true]]);
    expect(reload).toHaveBeenCalled();
  });

  it.each([
    ["the snapshot", "maybe_snapshot_profile_cmd", "Error: disk full. Keeping local version."],
    ["the local profile's load", "load_profile_data", "Error: database locked. Keeping local version."],
  ])("when %s fails, nothing is stored", async (_what, command, text) => {
    const fake = cloudWith(JSON.stringify({ "assets.bankName": "B" }));
    fake.handlers[command] = () => {
      throw command === "load_profile_data" ? "database locked" : "disk full";
    };
    render(<Toaster />);
    const reload = vi.fn();
    await resolveSyncConflict("cloud", { setDownloading: () => {}, reload });
    await waitFor(() => expect(screen.getByText(text)).toBeInTheDocument());
    expect(fake.calls.map((c) => c.command)).not.toContain("save_profile_data");
    expect(reload).not.toHaveBeenCalled();
  });

  it.each([
    ["cloud", new Error("Service down"), "Download failed: Service down. Keeping local version."],
    ["cloud", "not json", "Download failed: Failed to download any sections. 1 sections failed. Make sure you have the decryption keys.. Keeping local version."],
    // An empty profile would replace the copy too, which nobody was asked about.
    ["local", "", `Failed to upload local version: ${unreadableText(["Assets"])}`],
  ] as const)("%s failing toasts", async (choice, plaintext, text) => {
    cloudWith(plaintext as string | Error);
    render(<Toaster />);
    const setDownloading = vi.fn();
    const reload = vi.fn();
    await resolveSyncConflict(choice, { setDownloading, reload });
    await waitFor(() => expect(screen.getByText(text)).toBeInTheDocument());
    expect(reload).not.toHaveBeenCalled();
    if (choice === "cloud") expect(setDownloading.mock.calls).toEqual([[true], [false]]);
  });
});
