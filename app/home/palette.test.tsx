// The command palette in the home screen: opening, the result list and its count, choosing entries, the
// settings' switches, and the catalogue's failures.
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { FileRecord } from "@/lib/bridge";
import { LOCK_PIN_KEY, storeLockPin, TEST_LOCK_EVENT } from "@/lib/lock-pin";
import { installFakeShell, type FakeShell } from "@/test/fake-shell";
import { openHome } from "@/test/home";
import { buildSearchCatalogue, createSearch, formatFileSize, SEARCH_SETTING_DEFAULTS } from "./search-catalogue";

configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

vi.mock("./tabs", async (real) => (await import("@/test/tab-pages")).stubTabPages(await real()));

const file = (id: string, original_name: string, size: number, mime: string | null = null): FileRecord => ({
  id,
  kind: "document",
  original_name,
  stored_path: `uploads/documents/${id}`,
  mime,
  size,
  created_at: "2026-12-01T10:00:00Z",
  folder_id: null,
});

const FILES = [file("f1", "passport-scan.pdf", 1536, "application/pdf"), file("f2", "empty.txt", 0)];

let shell: FakeShell;
let errors: unknown[][];
beforeEach(() => {
  shell = installFakeShell({ list_files_cmd: () => FILES, check_biometric_availability: () => false });
  errors = [];
  for (const level of ["log", "warn"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation((...a: unknown[]) => void errors.push(a));
  document.documentElement.classList.remove("compact-mode");
});

async function openPalette() {
  openHome("", { user: { email: "pat@example.test" } });
  await screen.findByTestId("page-dashboard");
  await waitFor(() => expect(shell.commands()).toContain("list_files_cmd"));
  fireEvent.keyDown(window, { key: "k", ctrlKey: true });
  return screen.findByRole("dialog");
}

const groupRows = (dialog: HTMLElement, heading: string) => {
  const group = within(dialog).getByText(heading, { selector: "[cmdk-group-heading]" }).parentElement!;
  return within(group).getAllByRole("option");
};
const count = () => screen.getByTestId("result-count").textContent;

describe("formatFileSize", () => {
  it.each([
    [0, "0 B"],
    [5, "5.0 B"],
    [512, "512 B"],
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [12_288, "12 KB"],
    [1024 ** 2 * 3.25, "3.3 MB"],
    [1024 ** 3, "1.0 GB"],
    [2 * 1024 ** 4, "2048 GB"],
  ])("%d bytes are %s", (bytes, text) => expect(formatFileSize(bytes)).toBe(text));
});

describe("search", () => {
  const catalogue = buildSearchCatalogue({
    files: Array.from({ length: 100 }, (_, i) => file(String(i), `scan-${i}.pdf`, 100)),
    settings: { ...SEARCH_SETTING_DEFAULTS },
    onNavigate: () => {},
    onToggle: () => {},
  });
  const search = createSearch(catalogue);

  it("holds 34 fixed entries in their order, then the files, then the settings", () => {
    expect(catalogue).toHaveLength(134);
    expect(catalogue.slice(0, 8).every((i) => i.category === "page")).toBe(true);
    expect(catalogue[8].id).toBe("profile-personal-info");
    expect(catalogue[23].id).toBe("file-0");
    expect(catalogue.at(-1)!.id).toBe("setting-auto-backup");
  });

  it("an empty or blank query gives the pages and the first seven profile tabs", () => {
    for (const q of ["", "   "]) {
      const ids = search(q).map((i) => i.id);
      expect(ids).toHaveLength(15);
      expect(ids.at(-1)).toBe("profile-loans");
    }
  });

  it("ranks the best match first, drops what does not match, and gives at most 50 rows", () => {
    expect(search("mortgages")[0].id).toBe("section-mortgage");
    expect(search("Compact")[0].id).toBe("setting-compact-mode");
    expect(search("zzzz")).toEqual([]);
    expect(search("scan")).toHaveLength(50);
  });
});

describe("palette", () => {
  it("opens with Ctrl+K on 15 rows of pages and profile tabs; Ctrl+Shift+K does not open it", async () => {
    openHome("", { user: { email: "pat@example.test" } });
    await screen.findByTestId("page-dashboard");
    fireEvent.keyDown(window, { key: "K", ctrlKey: true, shiftKey: true });
    expect(screen.queryByRole("dialog")).toBeNull();
    const event = new KeyboardEvent("keydown", { key: "k", metaKey: true, cancelable: true });
    act(() => void window.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByPlaceholderText("Search everything...")).toHaveFocus();
    expect(groupRows(dialog, "Page")).toHaveLength(8);
    expect(groupRows(dialog, "Profile")).toHaveLength(7);
    expect(within(dialog).getAllByRole("option")).toHaveLength(15);
    expect(count()).toBe("15 results");
    // A second press leaves it open.
    fireEvent.keyDown(window, { key: "k", ctrlKey: true });
    expect(screen.getByRole("dialog")).toBeInTheDocument();
  });

  it("a blank query shows the same rows; a query narrows them and the count follows; nothing found says so", async () => {
    const user = userEvent.setup();
    const dialog = await openPalette();
    const input = within(dialog).getByPlaceholderText("Search everything...");
    await user.type(input, "   ");
    expect(within(dialog).getAllByRole("option")).toHaveLength(15);
    await user.clear(input);
    await user.type(input, "solicitor");
    expect(within(dialog).getAllByRole("option").map((o) => o.textContent)).toEqual([
      expect.stringContaining("Advisors"),
    ]);
    expect(count()).toBe("1 result");
    await user.clear(input);
    await user.type(input, "zzzz");
    expect(within(dialog).getByText("No results found")).toBeInTheDocument();
    expect(within(dialog).getByText("Try searching for pages, files, settings, or profile sections")).toBeInTheDocument();
    expect(count()).toBe("0 results");
  });

  it.each([
    ["Assets & Liabilities", "Assets & Liabilities", "statement-of-assets"],
    ["mortgages", "Mortgages", "information-profile"],
    ["Final Wishes", "Final Wishes", "information-profile"],
    ["passport", "passport-scan.pdf", "documents"],
  ])("choosing the result of %s opens the tab of %s and closes the palette", async (query, title, tab) => {
    const user = userEvent.setup();
    const dialog = await openPalette();
    await user.type(within(dialog).getByPlaceholderText("Search everything..."), query);
    await user.click(within(dialog).getByText(title, { selector: "span" }));
    expect(await screen.findByTestId(`page-${tab}`)).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  it("Enter opens the highlighted row's tab", async () => {
    const user = userEvent.setup();
    const dialog = await openPalette();
    await user.type(within(dialog).getByPlaceholderText("Search everything..."), "timeline{Enter}");
    expect(await screen.findByTestId("page-activity-history")).toBeInTheDocument();
  });

  it("describes files by size and kind, and opens with an empty query each time", async () => {
    const user = userEvent.setup();
    let dialog = await openPalette();
    const input = within(dialog).getByPlaceholderText("Search everything...");
    await user.type(input, "document");
    expect(within(dialog).getByText("1.5 KB • document")).toBeInTheDocument();
    expect(within(dialog).getByText("0 B • document")).toBeInTheDocument();
    expect(shell.calls.find((c) => c.command === "list_files_cmd")!.args).toEqual({ folderId: null, limit: 100 });
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await user.click(screen.getByRole("button", { name: "Search" }));
    dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByPlaceholderText("Search everything...")).toHaveValue("");
    expect(count()).toBe("15 results");
  });

  it("Enter on a setting changes nothing; its switch changes and stores it, keeping the other stored members", async () => {
    window.localStorage.setItem("app-settings", JSON.stringify({ sessionTimeout: 15, weeklyDigest: true }));
    const user = userEvent.setup();
    const dialog = await openPalette();
    await user.type(within(dialog).getByPlaceholderText("Search everything..."), "weekly digest{Enter}");
    const toggle = within(dialog).getByRole("switch", { name: "Weekly Digest" });
    expect(toggle).toBeChecked();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    await user.click(toggle);
    expect(toggle).not.toBeChecked();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(JSON.parse(window.localStorage.getItem("app-settings")!)).toEqual({ sessionTimeout: 15, weeklyDigest: false });
  });

  it("compact mode puts its class on the root element, also when loaded switched on", async () => {
    window.localStorage.setItem("app-settings", JSON.stringify({ compactMode: true }));
    const user = userEvent.setup();
    const dialog = await openPalette();
    expect(document.documentElement).toHaveClass("compact-mode");
    await user.type(within(dialog).getByPlaceholderText("Search everything..."), "compact");
    await user.click(within(dialog).getByRole("switch", { name: "Compact Mode" }));
    expect(document.documentElement).not.toHaveClass("compact-mode");
    expect(JSON.parse(window.localStorage.getItem("app-settings")!)).toEqual({ compactMode: false });
  });

  it("the lock screen takes the keyboard from an open palette, which is still there after unlocking", async () => {
    await storeLockPin("2468");
    const user = userEvent.setup();
    const dialog = await openPalette();
    await user.type(within(dialog).getByPlaceholderText("Search everything..."), "check");
    act(() => void window.dispatchEvent(new Event(TEST_LOCK_EVENT)));
    const pin = await screen.findByLabelText("Enter PIN");
    await waitFor(() => expect(pin).toHaveFocus());
    await user.keyboard("{Escape}");
    fireEvent.keyDown(window, { key: "k", ctrlKey: true });
    expect(screen.getByText("Locked")).toBeInTheDocument();
    await user.keyboard("2468{Enter}");
    await waitFor(() => expect(screen.queryByText("Locked")).toBeNull());
    expect(screen.getByPlaceholderText("Search everything...")).toHaveValue("check");
  });

  it("does not open while the session is locked", async () => {
    window.localStorage.setItem(LOCK_PIN_KEY, "1234");
    openHome("", { user: { email: "pat@example.test" } });
    await screen.findByTestId("page-dashboard");
    act(() => void window.dispatchEvent(new Event(TEST_LOCK_EVENT)));
    await screen.findByText("Locked");
    fireEvent.keyDown(window, { key: "k", ctrlKey: true });
    expect(screen.queryByPlaceholderText("Search everything...")).toBeNull();
  });
});

describe("failures", () => {
  it("files that cannot be listed and settings that are not JSON leave the fixed entries and the defaults", async () => {
    shell.handlers.list_files_cmd = () => {
      throw "Failed to list files: database is locked";
    };
    window.localStorage.setItem("app-settings", "{not json");
    const user = userEvent.setup();
    const dialog = await openPalette();
    await waitFor(() => expect(errors.map((e) => e[0])).toContain("Failed to load files for search:"));
    expect(errors.map((e) => e[0])).toContain("Failed to load settings:");
    await user.type(within(dialog).getByPlaceholderText("Search everything..."), "login notifications");
    expect(within(dialog).getByRole("switch", { name: "Login Notifications" })).toBeChecked();
    await user.clear(within(dialog).getByPlaceholderText("Search everything..."));
    await user.type(within(dialog).getByPlaceholderText("Search everything..."), "upload");
    expect(within(dialog).queryByText("File", { selector: "[cmdk-group-heading]" })).toBeNull();
  });

  it("a setting that cannot be stored keeps its new state and says so", async () => {
    const user = userEvent.setup();
    const dialog = await openPalette();
    await user.type(within(dialog).getByPlaceholderText("Search everything..."), "push notifications");
    const toggle = within(dialog).getByRole("switch", { name: "Push Notifications" });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    });
    await user.click(toggle);
    expect(toggle).toBeChecked();
    expect(errors.map((e) => e[0])).toContain("Failed to save setting:");
  });
});
