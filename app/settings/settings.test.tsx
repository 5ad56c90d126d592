// The settings object, the settings page against a fake shell, and the cloud copy and account deletion
// against the real backend on loopback.
import { createHash } from "node:crypto";
import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { Toaster } from "@/components/ui/sonner";
import type { ActivityItem } from "@/activity/activity-model";
import { ApiClient, apiPaths } from "@/lib/api-client";
import { createSectionsClient } from "@/lib/sections";
import { loadDocument } from "@/lib/router";
import { signUp, useTestBackend } from "@/test/account";
import { haveBackend } from "@/test/backend";
import { installFakeShell, storeEntry, type FakeShell } from "@/test/fake-shell";
import { CloudQuestionHost } from "../cloud/cloud-question-host";
import { KEPT_SERVER_COPY } from "../cloud/cloud-sync";
import { PROFILE_UPLOAD_KEY } from "../cloud/profile-upload";
import { WHOLE_PROFILE_SECTION } from "../cloud/section-rules";
import { CONFIRMATION_TEXT, LOCAL_DELETE_FAILED, TRY_AGAIN } from "./delete-account-dialog";
import { DEFAULT_SETTINGS, loadSettings, saveSetting } from "./settings-model";
import { SettingsPage } from "./settings-page";
import { TIMEOUT_WITHOUT_PIN } from "./use-settings-page";

vi.mock("@/lib/router", async (original) => ({ ...(await original<object>()), loadDocument: vi.fn() }));

configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

// Radix's select asks for pointer capture and scrolling, which jsdom lacks.
Element.prototype.scrollIntoView ??= function scrollIntoView() {};
Element.prototype.hasPointerCapture ??= () => false;
Element.prototype.setPointerCapture ??= () => {};
Element.prototype.releasePointerCapture ??= () => {};

const nodeFetch = globalThis.fetch.bind(globalThis);
const stored = () => JSON.parse(window.localStorage.getItem("app-settings") ?? "null");

function quiet() {
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
}

let shell: FakeShell;
beforeEach(() => {
  quiet();
  shell = installFakeShell({ check_biometric_availability: () => false });
  vi.mocked(loadDocument).mockClear();
});

function openSettings(client = new ApiClient({ baseUrl: "http://127.0.0.1:9" })) {
  const user = userEvent.setup({ delay: null });
  render(
    <>
      <SettingsPage client={client} />
      <Toaster />
    </>,
  );
  return user;
}

describe("the settings object", () => {
  it.each([
    ["nothing stored", null, DEFAULT_SETTINGS],
    ["only a theme", '{"theme":"dark"}', { ...DEFAULT_SETTINGS, theme: "dark" }],
    ["text that is not JSON", "{theme:", DEFAULT_SETTINGS],
    ["JSON that is not an object", "[1,2]", DEFAULT_SETTINGS],
    [
      "members of the wrong type, a numeric time-out, a member of another page",
      '{"compactMode":"yes","theme":null,"sessionTimeout":15,"lastName":"Ng","paletteOnly":1}',
      { ...DEFAULT_SETTINGS, sessionTimeout: "15", lastName: "Ng" },
    ],
  ])("%s", (_case, text, expected) => {
    if (text !== null) window.localStorage.setItem("app-settings", text);
    expect(loadSettings()).toEqual(expected);
  });

  it("a change writes its one member and keeps every other stored member", () => {
    window.localStorage.setItem("app-settings", '{"compactMode":true,"paletteOnly":"x"}');
    expect(saveSetting("theme", "system")).toBe(true);
    expect(stored()).toEqual({ compactMode: true, paletteOnly: "x", theme: "system" });
  });

  it("a change over text that is not JSON is refused and logged, the text left as it was", () => {
    window.localStorage.setItem("app-settings", "{broken");
    expect(saveSetting("theme", "dark")).toBe(false);
    expect(console.error).toHaveBeenCalledWith("Failed to save setting to localStorage:", expect.any(String));
    expect(window.localStorage.getItem("app-settings")).toBe("{broken");
  });
});

describe("the settings page", () => {
  it("shows the stored values; a typed name and a switch are stored at once", async () => {
    window.localStorage.setItem("app-settings", '{"firstName":"Ada","weeklyDigest":true}');
    const user = openSettings();
    expect(screen.getByLabelText("First Name")).toHaveValue("Ada");
    await user.type(screen.getByLabelText("Last Name"), "Lo");
    expect(stored()).toMatchObject({ firstName: "Ada", lastName: "Lo" });
    await user.click(screen.getByRole("button", { name: "Notifications" }));
    expect(screen.getByText("Notification Settings")).toBeInTheDocument();
    expect(screen.getByRole("switch", { name: "Weekly Digest" })).toBeChecked();
    await user.click(screen.getByRole("switch", { name: "Weekly Digest" }));
    expect(stored().weeklyDigest).toBe(false);
  });

  it("without a PIN the time-out choice is disabled; with one a choice is stored as text", async () => {
    const first = openSettings();
    await first.click(screen.getByRole("button", { name: "Security" }));
    expect(screen.getByRole("combobox", { name: "Session Timeout" })).toBeDisabled();
    expect(screen.getByText("⚠️ Set a lock PIN above to enable session timeout")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Test Lock" })).toBeNull();
    cleanup();

    window.localStorage.setItem("app-lock-pin", "a stored record");
    const user = openSettings();
    await user.click(screen.getByRole("button", { name: "Security" }));
    expect(screen.getByText("PIN is configured")).toBeInTheDocument();
    const timeout = screen.getByRole("combobox", { name: "Session Timeout" });
    expect(timeout).toBeEnabled();
    await user.click(timeout);
    await user.click(await screen.findByRole("option", { name: "1.5 hours" }));
    expect(stored().sessionTimeout).toBe("90");
    expect(screen.queryByText(TIMEOUT_WITHOUT_PIN)).toBeNull();
  });

  it("the Security tab shows the user's own key fingerprint, from the host's public key", async () => {
    shell.handlers.get_public_key = () => Buffer.alloc(32, 7).toString("base64");
    const user = openSettings();
    await user.click(screen.getByRole("button", { name: "Security" }));
    const digest = createHash("sha256").update(Buffer.alloc(32, 7)).digest("hex").toUpperCase();
    const groups = digest.slice(0, 20).match(/.{4}/g)!.join(" ");
    await waitFor(() => expect(screen.getByTestId("key-fingerprint")).toHaveTextContent(`Your security key: ${groups}`));
  });

  it("removing the PIN asks first, then removes it and stores a time-out of 0", async () => {
    window.localStorage.setItem("app-lock-pin", "a stored record");
    window.localStorage.setItem("app-settings", '{"sessionTimeout":"15"}');
    const user = openSettings();
    await user.click(screen.getByRole("button", { name: "Security" }));
    const testLock = vi.fn();
    window.addEventListener("test-lock-screen", testLock);
    await user.click(screen.getByRole("button", { name: "Test Lock" }));
    window.removeEventListener("test-lock-screen", testLock);
    expect(testLock).toHaveBeenCalledOnce();

    await user.click(screen.getByRole("button", { name: "Remove" }));
    const toast = (await screen.findByText("Remove lock PIN?")).closest("li") as HTMLElement;
    expect(within(toast).getByText("This will disable session timeout. Are you sure?")).toBeInTheDocument();
    expect(window.localStorage.getItem("app-lock-pin")).not.toBeNull();
    await user.click(within(toast).getByRole("button", { name: "Remove" }));
    expect(await screen.findByText("Lock PIN removed successfully.")).toBeInTheDocument();
    expect(window.localStorage.getItem("app-lock-pin")).toBeNull();
    expect(stored().sessionTimeout).toBe("0");
    expect(screen.getByText("Set a PIN to enable session timeout")).toBeInTheDocument();
  });

  it.each([
    ["no stored refresh token", false, true, "No active session found. Please log in again to enable biometric authentication."],
    ["Windows Hello declined", true, false, "Failed to enable biometric authentication"],
    ["Windows Hello confirmed", true, true, "Biometric authentication enabled! You can now log in with Touch ID/Windows Hello."],
  ])("switching biometric unlock on with %s", async (_case, token, verified, message) => {
    shell.handlers.authenticate_biometric = () => verified;
    if (token) shell.credentials.set(storeEntry("ov_refresh_token"), "refresh-1");
    const user = openSettings();
    await user.click(screen.getByRole("button", { name: "Security" }));
    await user.click(screen.getByRole("switch", { name: "Biometric Authentication" }));
    expect(await screen.findByText(message)).toBeInTheDocument();
    const on = token && verified;
    expect(screen.getByRole("switch", { name: "Biometric Authentication" })).toHaveAttribute(
      "aria-checked",
      String(on),
    );
    expect(shell.credentials.get("orvanel\u0000refresh_token")).toBe(on ? "refresh-1" : undefined);
  });

  it("shows the storage mode and its last sync, and reads them again after the dialog's choice", async () => {
    window.localStorage.setItem("orv_storage_mode", "cloud");
    window.localStorage.setItem("orv_last_sync_timestamp", "1765886400000");
    const user = openSettings();
    await user.click(screen.getByRole("button", { name: "Storage Mode" }));
    expect(screen.getByText("Current Mode:").parentElement).toHaveTextContent("Current Mode: Cloud Storage");
    expect(screen.getByText(/^Last synced: /)).toHaveTextContent(new Date(1765886400000).toLocaleString());
    expect(screen.getByText("Cloud Storage (Recommended)").closest("[data-current]")).not.toBeNull();

    await user.click(screen.getByRole("button", { name: "Change Storage Mode" }));
    const dialog = await screen.findByRole("dialog");
    await user.click(within(dialog).getByRole("button", { name: /^Local Storage Only/ }));
    await user.click(within(dialog).getByRole("button", { name: "Use Local Storage" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(screen.getByText("Current Mode:").parentElement).toHaveTextContent("Current Mode: Local Storage Only");
    expect(window.localStorage.getItem("orv_storage_mode")).toBe("local");
  });

  it.each([
    ["without a local profile says so", () => "", "No local profile found to upload."],
    ["with the profile's read refused says the host's words", () => {
      throw "Database error: database is locked";
    }, "Cloud save failed: Database error: database is locked"],
  ])("the cloud copy %s and sends nothing", async (_case, answer, shown) => {
    shell.handlers.load_profile_data = answer;
    shell.httpFetch = vi.fn();
    const user = openSettings();
    await user.click(screen.getByRole("button", { name: "Data & Backup" }));
    await user.click(screen.getByRole("button", { name: "Save Information Profile to Cloud" }));
    expect(await screen.findByText(shown)).toBeInTheDocument();
    expect(shell.httpFetch).not.toHaveBeenCalled();
  });
});

describe("the delete dialog", () => {
  async function openDialog(client?: ApiClient) {
    const user = openSettings(client);
    await user.click(screen.getByRole("button", { name: "Data & Backup" }));
    await user.click(screen.getByRole("button", { name: "Delete Account" }));
    const dialog = await screen.findByRole("dialog");
    const input = within(dialog).getByPlaceholderText(CONFIRMATION_TEXT);
    const confirm = within(dialog).getByRole("button", { name: "Delete Account Permanently" });
    return { user, dialog, input, confirm };
  }

  it("is enabled only by the exact phrase; closing clears it", async () => {
    shell.httpFetch = vi.fn();
    const { user, dialog, input, confirm } = await openDialog();
    for (const text of ["delete my account", "DELETE MY ACCOUNT ", "DELETE  MY ACCOUNT"]) {
      fireEvent.change(input, { target: { value: text } });
      expect(confirm).toBeDisabled();
    }
    fireEvent.change(input, { target: { value: CONFIRMATION_TEXT } });
    expect(confirm).toBeEnabled();
    await user.click(within(dialog).getByRole("button", { name: "Cancel" }));
    await user.click(screen.getByRole("button", { name: "Delete Account" }));
    expect(await screen.findByPlaceholderText(CONFIRMATION_TEXT)).toHaveValue("");
    expect(shell.httpFetch).not.toHaveBeenCalled();
  });

  it.each([
    ["the backend's message", 403, '{"error":"forbidden","message":"Account is locked"}', "Account is locked"],
    ["no message", 500, "<html>oops</html>", "Failed to delete account"],
  ])("a refusal with %s is shown in the dialog and nothing is signed out", async (_case, status, body, shown) => {
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    shell.httpFetch = async () => {
      await held;
      return new Response(body, { status });
    };
    shell.credentials.set(storeEntry("ov_access_token"), "access-1");
    const { user, dialog, input, confirm } = await openDialog(
      new ApiClient({ baseUrl: "http://127.0.0.1:9" }),
    );
    await user.type(input, CONFIRMATION_TEXT);
    await user.click(confirm);
    expect(within(dialog).getByText("Deleting...")).toBeInTheDocument();
    expect(input).toBeDisabled();
    // Closing is refused while the request runs.
    await user.keyboard("{Escape}");
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    await act(async () => release());
    expect(await within(dialog).findByText(shown)).toBeInTheDocument();
    expect(confirm).toHaveTextContent("Delete Account Permanently");
    expect(shell.credentials.get(storeEntry("ov_access_token"))).toBe("access-1");
    expect(loadDocument).not.toHaveBeenCalled();
  });
});

describe("this computer's data after the account's deletion", () => {
  it("a local step that fails is shown with its text; Try Again repeats only the local deletion, then / loads", async () => {
    const backendCalls: string[] = [];
    shell.httpFetch = async (url, init) => {
      backendCalls.push(`${init.method ?? "GET"} ${new URL(url).pathname}`);
      return new Response('{"success":true}', { status: 200 });
    };
    let refusals = 1;
    shell.handlers.delete_local_data_cmd = () => {
      if (refusals-- > 0) throw "Could not remove the keyring items: Couldn't access platform secure storage: The keyring is locked";
      shell.credentials.clear();
      return null;
    };
    window.localStorage.setItem("app-lock-pin", "pbkdf2-sha256$1$x$y");
    window.localStorage.setItem("section-key:personal", "kept");
    const user = openSettings(new ApiClient({ baseUrl: "http://127.0.0.1:9" }));
    await user.click(screen.getByRole("button", { name: "Data & Backup" }));
    await user.click(screen.getByRole("button", { name: "Delete Account" }));
    const dialog = await screen.findByRole("dialog");
    await user.type(within(dialog).getByPlaceholderText(CONFIRMATION_TEXT), CONFIRMATION_TEXT);
    await user.click(within(dialog).getByRole("button", { name: "Delete Account Permanently" }));
    expect(
      await within(dialog).findByText(
        LOCAL_DELETE_FAILED("Could not remove the keyring items: Couldn't access platform secure storage: The keyring is locked"),
      ),
    ).toBeInTheDocument();
    expect(loadDocument).not.toHaveBeenCalled();
    expect(window.localStorage.getItem("app-lock-pin")).not.toBeNull();
    // The dialog cannot be dismissed with the deletion half done.
    await user.keyboard("{Escape}");
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    const deletions = backendCalls.filter((c) => c.startsWith("DELETE")).length;
    expect(deletions).toBe(1);

    await user.click(within(dialog).getByRole("button", { name: TRY_AGAIN }));
    await waitFor(() => expect(loadDocument).toHaveBeenCalledWith("/"));
    expect(backendCalls.filter((c) => c.startsWith("DELETE")).length).toBe(deletions);
    expect(window.localStorage.length).toBe(0);
    expect(shell.credentials.size).toBe(0);
  });
});

describe.skipIf(!haveBackend)("against the real backend", () => {
  const backend = useTestBackend();
  beforeEach(() => {
    shell.httpFetch = (url, init) => nodeFetch(url, init);
  });

  const createdSections = async (client: ApiClient) =>
    (JSON.parse(await (await client.request(apiPaths.activity)).text()).activities as ActivityItem[])
      .filter((a) => a.eventType === "section_create" || a.eventType === "section_update")
      .map((a) => a.metadata?.sectionName);

  it("each press of the cloud copy stores one encrypted version; a refusal says \"Upload failed\"", async () => {
    const { client } = await signUp(backend.baseUrl);
    shell.handlers.load_profile_data = () => JSON.stringify({ "personal.name": "Ada", _lastModified: 1 });
    const user = openSettings(client);
    await user.click(screen.getByRole("button", { name: "Data & Backup" }));
    const save = screen.getByRole("button", { name: "Save Information Profile to Cloud" });
    await user.click(save);
    await waitFor(() => expect(screen.getAllByText("Information Profile saved to cloud securely.")).toHaveLength(1));
    await user.click(save);
    await waitFor(() => expect(screen.getAllByText("Information Profile saved to cloud securely.")).toHaveLength(2));
    // The second press is the next version of the one section; the log shows both.
    expect(await createdSections(client)).toEqual([WHOLE_PROFILE_SECTION, WHOLE_PROFILE_SECTION]);
    // One key for every copy, kept in the credential store.
    expect(shell.credentials.get(storeEntry(PROFILE_UPLOAD_KEY))).toMatch(/^[A-Za-z0-9+/]{43}=$/);

    shell.httpFetch = async (url, init) =>
      url.includes("/sections/upload")
        ? new Response('{"error":"x","message":"Quota exceeded"}', { status: 413 })
        : nodeFetch(url, init);
    await user.click(save);
    expect(await screen.findByText("Cloud save failed: Upload failed")).toBeInTheDocument();
  });

  it("the storage card tells what the server holds, and claims nothing was uploaded only once it checked", async () => {
    const { client } = await signUp(backend.baseUrl);
    shell.handlers.load_profile_data = () => JSON.stringify({ "personal.name": "Ada", _lastModified: 1 });
    const user = openSettings(client);
    const storageCard = async () => {
      await user.click(screen.getByRole("button", { name: "Storage Mode" }));
      return screen.getByText("Current Mode:").parentElement!;
    };
    const status = await storageCard();
    expect(await screen.findByText("Data never uploaded anywhere")).toBeInTheDocument();
    expect(status).toHaveTextContent(/^Current Mode: Local Storage Only$/);
    expect(screen.getByText("Encrypted copy on the server, opened with this computer's keys")).toBeInTheDocument();
    expect(screen.getByText(/Enables sharing\.$/)).toHaveTextContent("End-to-end encrypted storage on our servers. Enables sharing.");

    await user.click(screen.getByRole("button", { name: "Data & Backup" }));
    await user.click(screen.getByRole("button", { name: "Save Information Profile to Cloud" }));
    await screen.findByText("Information Profile saved to cloud securely.");
    await storageCard();
    expect(await screen.findByText("Sections of your profile are stored encrypted on the server (1)")).toBeInTheDocument();
    expect(screen.queryByText("Data never uploaded anywhere")).toBeNull();
    expect(screen.getByText("Current Mode:").parentElement).toHaveTextContent("Current Mode: Local Storage Only");

    // Shared from local mode too: the highlighted card names what is on the server beside its promise.
    await createSectionsClient(client).uploadSection("estate_planning", "AAAAAAAAAAAAAAAAAAAAAAAA", "AAAAAAAAAAAAAAAA");
    await user.click(screen.getByRole("button", { name: "General" }));
    await storageCard();
    expect(await screen.findByText("Sections of your profile are stored encrypted on the server (2)")).toBeInTheDocument();
    const current = document.querySelector<HTMLElement>("[data-current]")!;
    expect(current).toHaveTextContent("Local Storage Only");
    expect(within(current).getByText("Now stored encrypted on the server: Estate Planning, Information Profile")).toBeInTheDocument();

    shell.httpFetch = async () => {
      throw new Error("Connection refused");
    };
    await user.click(screen.getByRole("button", { name: "General" }));
    await storageCard();
    expect(await screen.findByText("Could not check the server")).toBeInTheDocument();
    expect(screen.queryByText("Data never uploaded anywhere")).toBeNull();
    expect(screen.queryByText(/stored encrypted on the server/)).toBeNull();
  });

  it("the whole-profile copy waits for the question when the server holds a copy this computer cannot open", async () => {
    const { client } = await signUp(backend.baseUrl);
    // A section another computer saved: no key for it is kept here.
    await createSectionsClient(client).uploadSection("assets", "AAAAAAAAAAAAAAAAAAAAAAAA", "AAAAAAAAAAAAAAAA");
    shell.handlers.load_profile_data = () => JSON.stringify({ "personal.name": "Ada", _lastModified: 1 });
    window.localStorage.setItem("orv_storage_mode", "cloud");
    render(<CloudQuestionHost />);
    const user = openSettings(client);
    await user.click(screen.getByRole("button", { name: "Data & Backup" }));
    await user.click(screen.getByRole("button", { name: "Save Information Profile to Cloud" }));
    const question = await screen.findByTestId("cloud-question");
    expect(question).toHaveTextContent("cannot be opened on this computer");
    expect(question).toHaveTextContent(": Assets.");
    await user.click(within(question).getByRole("button", { name: "Keep the server's copy" }));
    expect(await screen.findByText(KEPT_SERVER_COPY)).toBeInTheDocument();
    expect(await createdSections(client)).toEqual(["assets"]);
    expect(window.localStorage.getItem("orv_storage_mode")).toBe("local");
  });

  it("deleting the account ends it at the backend, removes the tokens and loads /", async () => {
    const { client } = await signUp(backend.baseUrl);
    const access = client.accessToken;
    const user = openSettings(client);
    await user.click(screen.getByRole("button", { name: "Data & Backup" }));
    await user.click(screen.getByRole("button", { name: "Delete Account" }));
    await user.type(await screen.findByPlaceholderText(CONFIRMATION_TEXT), CONFIRMATION_TEXT);
    await user.click(screen.getByRole("button", { name: "Delete Account Permanently" }));
    await waitFor(() => expect(loadDocument).toHaveBeenCalledWith("/"));
    expect(shell.credentials.has(storeEntry("ov_access_token"))).toBe(false);
    expect(shell.credentials.has(storeEntry("ov_refresh_token"))).toBe(false);
    const verify = await nodeFetch(backend.baseUrl + apiPaths.verify, { headers: { Authorization: `Bearer ${access}` } });
    expect(verify.status).toBe(401);
  });
});
