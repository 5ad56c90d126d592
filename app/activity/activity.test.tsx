// The activity list: labels, ages and where rows lead, the page against a fake bridge, and the list the real
// backend records.
import { configure, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ApiClient } from "@/lib/api-client";
import { loadDocument } from "@/lib/router";
import { signUp, useTestBackend } from "@/test/account";
import { haveBackend } from "@/test/backend";
import { installFakeShell, type FakeShell } from "@/test/fake-shell";
import { ActivityHistory } from "./activity-history";
import { activityTarget, eventLabel, timeSince, type ActivityItem } from "./activity-model";

vi.mock("@/lib/router", async (original) => ({ ...(await original<object>()), loadDocument: vi.fn() }));

configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

const nodeFetch = globalThis.fetch.bind(globalThis);
const ago = (ms: number) => new Date(Date.now() - ms).toISOString();
const item = (eventType: string, more: Partial<ActivityItem> = {}): ActivityItem => ({
  id: eventType,
  eventType,
  createdAt: ago(0),
  ...more,
});

let shell: FakeShell;
beforeEach(() => {
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  shell = installFakeShell();
  vi.mocked(loadDocument).mockClear();
});

function answer(status: number, body: unknown) {
  shell.httpFetch = async () => new Response(typeof body === "string" ? body : JSON.stringify(body), { status });
}

const openPage = (client = new ApiClient({ baseUrl: "http://127.0.0.1:9" })) => render(<ActivityHistory client={client} />);

describe("the activity model", () => {
  it.each([
    ["login", "Signed in"],
    ["section_update_direct", "Updated section directly"],
    ["editor_changes_reverted", "Reverted editor changes"],
    ["public_key_change", "Security key changed"],
    ["document_bulk_moved", "document bulk moved"],
    ["constructor", "constructor"],
  ])("%s reads %s", (type, label) => expect(eventLabel(type)).toBe(label));

  it.each([
    [0, "just now"],
    [59_999, "just now"],
    [90_000, "1m ago"],
    [59 * 60_000 + 59_000, "59m ago"],
    [3_600_000, "1h ago"],
    [25 * 3_600_000, "1d ago"],
    [-5_000, "just now"],
  ])("%d ms ago reads %s", (ms, text) => {
    const now = Date.parse("2026-12-16T12:00:00Z");
    expect(timeSince(new Date(now - ms).toISOString(), now)).toBe(text);
  });

  it.each([
    ["section_share", { sectionName: "loans & debts" }, "/home?tab=information-profile&section=loans+%26+debts"],
    ["section_update", {}, "/home?tab=information-profile"],
    ["share_revoke", { sectionName: "assets" }, "/home?tab=sharing-access"],
    ["login", { sectionName: "assets" }, null],
  ])("a %s row leads to %s", (type, metadata, target) => expect(activityTarget(item(type, { metadata }))).toBe(target));
});

describe("the activity page", () => {
  it("shows Loading..., then the rows in the backend's order with only the lines their metadata gives", async () => {
    answer(200, {
      activities: [
        item("section_share", {
          metadata: { sectionName: "assets", email: "kin@example.test" },
          ipAddress: "203.0.113.7",
          createdAt: ago(90_000),
        }),
        item("oauth_login", { metadata: { provider: "google" }, createdAt: ago(25 * 3_600_000) }),
        item("logout", { metadata: {}, ipAddress: null }),
        item("register"),
      ],
    });
    openPage();
    expect(screen.getByText("Loading...")).toBeInTheDocument();
    expect(await screen.findByText("Recent activity on your account")).toBeInTheDocument();
    const rows = screen.getAllByRole("listitem");
    expect(rows.map((r) => r.textContent)).toEqual([
      "Shared sectionSection: assetsUser: kin@example.test203.0.113.71m ago",
      "Signed in with OAuthProvider: Google1d ago",
      "Signed outjust now",
      "Created accountjust now",
    ]);
    expect(within(rows[0]).getByRole("button")).toBeInTheDocument();
    expect(within(rows[2]).queryByRole("button")).toBeNull();
    await userEvent.click(within(rows[0]).getByRole("button"));
    expect(loadDocument).toHaveBeenCalledWith("/home?tab=information-profile&section=assets");
  });

  it.each([
    ["a refusal", 500, { error: "x", message: "down" }],
    ["an answer without activities", 200, {}],
    ["an answer that is not JSON", 200, "<html>"],
  ])("%s shows the empty view", async (_case, status, body) => {
    answer(status, body);
    openPage();
    expect(await screen.findByText("No recent activity")).toBeInTheDocument();
    expect(screen.getByText("Activity will appear here when you:")).toBeInTheDocument();
    expect(screen.getByText("• Change your password")).toBeInTheDocument();
  });
});

describe.skipIf(!haveBackend)("against the real backend", () => {
  const backend = useTestBackend();

  it("a new account's list shows its sign-in and its creation, newest first", async () => {
    shell.httpFetch = (url, init) => nodeFetch(url, init);
    const { client } = await signUp(backend.baseUrl);
    openPage(client);
    await screen.findByText("Recent activity on your account");
    const labels = screen.getAllByRole("listitem").map((r) => r.querySelector("p")?.textContent);
    expect(labels).toEqual(["Signed in", "Created account"]);
    expect(screen.getAllByText("just now")).toHaveLength(2);
  });
});
