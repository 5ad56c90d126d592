// The signed-in shell: route guard, tabs, account menu, the inactivity countdown and the lock it leads to.
import { act, cleanup, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LOCK_PIN_KEY, LOCKED_KEY, storeLockPin, TEST_LOCK_EVENT } from "@/lib/lock-pin";
import { installFakeShell, storeEntry, type FakeShell } from "@/test/fake-shell";
import { readSessionTimeout } from "@/lib/app-settings";
import { saveSetting } from "@/settings/settings-model";
import { NO_PIN_ALERT } from "./app-shell";
import { openHome } from "@/test/home";

configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

vi.mock("./tabs", async (real) => (await import("@/test/tab-pages")).stubTabPages(await real()));

let shell: FakeShell;
beforeEach(() => {
  // The host always has this computer's key: the home screen compares it with the account's.
  shell = installFakeShell({
    list_files_cmd: () => [],
    check_biometric_availability: () => false,
    get_public_key: () => "a2V5LW9mLXRoaXMtY29tcHV0ZXI=",
  });
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

describe("route guard", () => {
  it("sends a visitor with no session and no refresh token to /", async () => {
    openHome();
    await waitFor(() => expect(window.location.pathname).toBe("/"));
  });

  it("keeps a visitor with a stored refresh token on /home as Guest, checking the session once more", async () => {
    shell.credentials.set(storeEntry("ov_refresh_token"), "refresh");
    const b = openHome();
    await waitFor(() => expect(b.verifyCalls).toBe(2));
    await new Promise((r) => setTimeout(r, 50));
    expect(b.verifyCalls).toBe(2);
    expect(window.location.pathname).toBe("/home");
    expect(screen.getByRole("banner")).toHaveTextContent("Orvanel•Guest");
  });

  it("shows the signed-in user's address in the header", async () => {
    openHome("", { user: { email: "ann@example.test" } });
    expect(await screen.findByText("ann@example.test")).toBeInTheDocument();
    expect(window.location.pathname).toBe("/home");
  });
});

describe("tabs", () => {
  it.each([
    ["", "dashboard"],
    ["?tab=checklist", "checklist"],
    ["?tab=statement-of-assets&x=1", "statement-of-assets"],
    ["?tab=Checklist", "dashboard"],
    ["?tab=nope", "dashboard"],
  ])("/home%s opens on %s", async (search, tab) => {
    openHome(search, { user: { email: "a@b.c" } });
    expect(await screen.findByTestId(`page-${tab}`)).toBeInTheDocument();
  });

  it("switches tabs from the sidebar and from a page; a switch rebuilds the page; Security shows nothing", async () => {
    const user = userEvent.setup();
    openHome("", { user: { email: "a@b.c" } });
    await user.type(await screen.findByLabelText("dashboard input"), "draft");
    await user.click(screen.getByRole("button", { name: "go to checklist" }));
    expect(screen.getByTestId("page-checklist")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Checklist" })).toHaveAttribute("aria-current", "page");

    await user.click(screen.getByRole("button", { name: "Security" }));
    expect(screen.getByRole("button", { name: "Security" })).toHaveAttribute("aria-current", "page");
    expect(screen.getByRole("main")).toBeEmptyDOMElement();

    await user.click(screen.getByRole("button", { name: "Dashboard" }));
    expect(screen.getByLabelText("dashboard input")).toHaveValue("");
  });
});

describe("account menu", () => {
  it("without an e-mail address shows U, Account and —", async () => {
    const user = userEvent.setup();
    shell.credentials.set(storeEntry("ov_refresh_token"), "refresh");
    openHome();
    await user.click(screen.getByRole("button", { name: "Account" }));
    const menu = await screen.findByRole("menu");
    expect(within(menu).getByText("U")).toBeInTheDocument();
    expect(within(menu).getByText("Account")).toBeInTheDocument();
    expect(within(menu).getByText("—")).toBeInTheDocument();
    expect(within(menu).getByRole("menuitem", { name: /Profile/ })).toHaveAttribute("href", "/settings/profile");
  });

  it("shows the user and signs out to /", async () => {
    const user = userEvent.setup();
    const logout = vi.fn(async () => {});
    openHome("", { user: { email: "zoe@example.test" }, logout });
    await screen.findByText("zoe@example.test");
    await user.click(screen.getByRole("button", { name: "Account" }));
    const menu = await screen.findByRole("menu");
    expect(within(menu).getByText("Z")).toBeInTheDocument();
    expect(within(menu).getByText("zoe")).toBeInTheDocument();
    expect(within(menu).getByText("DEV")).toBeInTheDocument();
    await user.click(within(menu).getByRole("menuitem", { name: /Sign out/ }));
    await waitFor(() => expect(window.location.pathname).toBe("/"));
    expect(logout).toHaveBeenCalledOnce();
  });
});

describe("session time-out setting", () => {
  it.each([
    [undefined, 30],
    ["not json", 30],
    [JSON.stringify({ sessionTimeout: "0" }), 0],
    [JSON.stringify({ sessionTimeout: 0 }), 0],
    [JSON.stringify({ sessionTimeout: 7 }), 30],
    [JSON.stringify({ sessionTimeout: "720" }), 720],
    [JSON.stringify({ sessionTimeout: 45 }), 45],
    [JSON.stringify({ sessionTimeout: "" }), 30],
    [JSON.stringify({ sessionTimeout: null }), 30],
    [JSON.stringify({ other: 1 }), 30],
  ])("app-settings %s gives %i minutes", (stored, minutes) => {
    if (stored !== undefined) window.localStorage.setItem("app-settings", stored);
    expect(readSessionTimeout()).toBe(minutes);
  });
});

describe("inactivity lock", () => {
  const settle = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it("after the time-out without input opens the PIN set-up when no PIN is stored; input restarts it", async () => {
    window.localStorage.setItem("app-settings", JSON.stringify({ sessionTimeout: 1 }));
    openHome("", { user: { email: "a@b.c" } });
    await settle(30_000);
    // A burst of movement restarts the countdown once, a second after its first event; a scroll inside
    // the content area counts as well.
    for (let i = 0; i < 50; i++) fireEvent.mouseMove(window);
    fireEvent.scroll(screen.getByRole("main"));
    await settle(60_900);
    expect(screen.queryByText("Set Up Lock PIN")).toBeNull();
    await settle(200);
    expect(screen.getByText("Set Up Lock PIN")).toBeInTheDocument();
    expect(screen.queryByText("Locked")).toBeNull();
  });

  it("with a time-out of 0 never locks", async () => {
    window.localStorage.setItem("app-settings", JSON.stringify({ sessionTimeout: "0" }));
    window.localStorage.setItem(LOCK_PIN_KEY, "1234");
    openHome("", { user: { email: "a@b.c" } });
    await settle(13 * 60 * 60_000);
    expect(screen.queryByText("Locked")).toBeNull();
    expect(screen.queryByText("Set Up Lock PIN")).toBeNull();
  });

  it("follows a time-out changed in Settings without a restart", async () => {
    window.localStorage.setItem("app-settings", JSON.stringify({ sessionTimeout: 1 }));
    window.localStorage.setItem(LOCK_PIN_KEY, "1234");
    openHome("", { user: { email: "a@b.c" } });
    await settle(30_000);
    act(() => void saveSetting("sessionTimeout", "2"));
    expect(JSON.parse(window.localStorage.getItem("app-settings")!)).toEqual({ sessionTimeout: "2" });
    await settle(80_000);
    expect(screen.queryByText("Locked")).toBeNull();
    await settle(40_500);
    expect(screen.getByText("Locked")).toBeInTheDocument();
  });

  it("with a PIN stored locks after the default 30 minutes", async () => {
    window.localStorage.setItem(LOCK_PIN_KEY, "1234");
    openHome("", { user: { email: "a@b.c" } });
    await settle(29 * 60_000);
    expect(screen.queryByText("Locked")).toBeNull();
    await settle(60_000);
    expect(screen.getByText("Locked")).toBeInTheDocument();
  });
});

describe("lock", () => {
  it("test-lock-screen without a PIN alerts and stays unlocked", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    openHome("", { user: { email: "a@b.c" } });
    await screen.findByTestId("page-dashboard");
    act(() => void window.dispatchEvent(new Event(TEST_LOCK_EVENT)));
    expect(alert).toHaveBeenCalledWith(NO_PIN_ALERT);
    expect(screen.queryByText("Locked")).toBeNull();
  });

  it("locks over the page and unlocks with the PIN, bringing back the page with its unsaved input", async () => {
    const user = userEvent.setup();
    expect(await storeLockPin("4321 ")).toBe(true);
    openHome("?tab=documents", { user: { email: "lee@example.test" } });
    await user.type(await screen.findByLabelText("documents input"), "unsaved");
    act(() => void window.dispatchEvent(new Event(TEST_LOCK_EVENT)));
    expect(await screen.findByText("Locked")).toBeInTheDocument();
    const pin = screen.getByLabelText("Enter PIN");
    expect(pin).toHaveFocus();
    expect(screen.getAllByText("lee@example.test")).toHaveLength(2);

    // Typed without the trailing blank, the PIN is wrong.
    await user.type(pin, "4321{Enter}");
    expect(await screen.findByText("Incorrect PIN. Attempt 1")).toBeInTheDocument();
    await user.type(screen.getByLabelText("Enter PIN"), "4321 {Enter}");
    await waitFor(() => expect(screen.queryByText("Locked")).toBeNull());
    expect(screen.getByLabelText("documents input")).toHaveValue("unsaved");
  });

  it("a lock holds across a new document until the PIN; a lock flag without a PIN locks nothing", async () => {
    const user = userEvent.setup();
    expect(await storeLockPin("2580")).toBe(true);
    openHome("", { user: { email: "lee@example.test" } });
    await screen.findByTestId("page-dashboard");
    act(() => void window.dispatchEvent(new Event(TEST_LOCK_EVENT)));
    expect(await screen.findByText("Locked")).toBeInTheDocument();
    expect(window.localStorage.getItem(LOCKED_KEY)).toBe("true");

    cleanup();
    openHome("?tab=documents", { user: { email: "lee@example.test" } });
    expect(await screen.findByText("Locked")).toBeInTheDocument();
    await user.type(screen.getByLabelText("Enter PIN"), "2580{Enter}");
    await waitFor(() => expect(screen.queryByText("Locked")).toBeNull());
    expect(window.localStorage.getItem(LOCKED_KEY)).toBeNull();

    cleanup();
    openHome("", { user: { email: "lee@example.test" } });
    await screen.findByTestId("page-dashboard");
    expect(screen.queryByText("Locked")).toBeNull();

    cleanup();
    window.localStorage.removeItem(LOCK_PIN_KEY);
    window.localStorage.setItem(LOCKED_KEY, "true");
    openHome("", { user: { email: "lee@example.test" } });
    await screen.findByTestId("page-dashboard");
    expect(screen.queryByText("Locked")).toBeNull();
  });

  it("\"Forgot your PIN?\" signs out, taking the PIN and the lock with it", async () => {
    const user = userEvent.setup();
    const logout = vi.fn(async () => {});
    expect(await storeLockPin("2580")).toBe(true);
    window.localStorage.setItem(LOCKED_KEY, "true");
    openHome("", { user: { email: "lee@example.test" }, logout });
    await user.click(await screen.findByRole("button", { name: "Forgot your PIN?" }));
    await waitFor(() => expect(window.location.pathname).toBe("/"));
    expect(logout).toHaveBeenCalledOnce();
    expect([window.localStorage.getItem(LOCK_PIN_KEY), window.localStorage.getItem(LOCKED_KEY)]).toEqual([null, null]);
  });
});
