// The claim of this computer's data at sign-in and what another account sees, against a fake shell.
import { act, configure, render, renderHook, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactNode } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { DataClaimGate } from "@/layout/data-claim-gate";
import { installFakeShell, storeEntry, type FakeShell } from "@/test/fake-shell";
import { ApiClient } from "./api-client";
import { AuthProvider, useAuth } from "./auth";
import { foreignDataMessage, REMOVE_CONFIRMATION, REMOVE_DATA_LABEL, SIGN_OUT_LABEL, TRY_AGAIN_LABEL } from "./local-data";
import { loadDocument } from "./router";

vi.mock("./router", async (original) => ({ ...(await original<object>()), loadDocument: vi.fn() }));

configure({ asyncUtilTimeout: 10_000 });

const ADA = "ada@example.test";
const BOB = { id: "b-2", email: "bob@example.test" };
let shell: FakeShell;

beforeEach(() => {
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  vi.mocked(loadDocument).mockClear();
  shell = installFakeShell();
  shell.credentials.set(storeEntry("ov_access_token"), "access-b");
  shell.credentials.set(storeEntry("ov_refresh_token"), "refresh-b");
  shell.httpFetch = async () => new Response(JSON.stringify({ user: BOB }), { status: 200 });
});

const client = () =>
  new ApiClient({ baseUrl: "http://127.0.0.1:9", pageFetch: (async () => new Response("{}")) as unknown as typeof fetch });

// A page under the layout's gate, as every document has it.
function openPage() {
  render(
    <AuthProvider client={client()}>
      <DataClaimGate>
        <p>the page with the data</p>
      </DataClaimGate>
    </AuthProvider>,
  );
}

function openAs(owner: string | null) {
  shell.handlers.claim_local_data_cmd = () => ({ ours: owner === null, owner_email: owner ?? BOB.email });
  openPage();
}

describe("the data's claim at sign-in", () => {
  it("the owner's sign-in claims the data with the account's id and shows the page", async () => {
    openAs(null);
    expect(await screen.findByText("the page with the data")).toBeInTheDocument();
    expect(shell.calls.find((c) => c.command === "claim_local_data_cmd")?.args).toEqual({ accountId: "b-2", email: BOB.email });
  });

  it("another account is shown whose the data is instead of any page, and may sign out", async () => {
    openAs(ADA);
    expect(await screen.findByText(foreignDataMessage(ADA))).toBeInTheDocument();
    expect(screen.queryByText("the page with the data")).toBeNull();
    await userEvent.setup().click(screen.getByRole("button", { name: "Sign out" }));
    await waitFor(() => expect(loadDocument).toHaveBeenCalledWith("/"));
    expect(shell.credentials.size).toBe(0);
  });

  it("a claim that could not be made keeps the data closed with the host's text until one succeeds", async () => {
    let refusals = 1;
    shell.handlers.claim_local_data_cmd = () => {
      if (refusals-- > 0) throw "Failed to open the store: database is locked";
      return { ours: true, owner_email: BOB.email };
    };
    openPage();
    expect(await screen.findByText("Failed to open the store: database is locked")).toBeInTheDocument();
    expect(screen.queryByText("the page with the data")).toBeNull();
    expect(screen.getByRole("button", { name: SIGN_OUT_LABEL })).toBeInTheDocument();
    await userEvent.setup().click(screen.getByRole("button", { name: TRY_AGAIN_LABEL }));
    expect(await screen.findByText("the page with the data")).toBeInTheDocument();
  });

  it("signing out of a claim that could not be made leaves nothing signed in", async () => {
    shell.handlers.claim_local_data_cmd = () => {
      throw "Failed to open the store: database is locked";
    };
    openPage();
    await userEvent.setup().click(await screen.findByRole("button", { name: SIGN_OUT_LABEL }));
    await waitFor(() => expect(loadDocument).toHaveBeenCalledWith("/"));
    expect(shell.credentials.size).toBe(0);
  });

  it("the removal waits for the typed confirmation, shows a failing step's text, and keeps the account signed in", async () => {
    window.localStorage.setItem("app-lock-pin", "ada's PIN");
    let refusals = 1;
    shell.handlers.delete_local_data_cmd = () => {
      if (refusals-- > 0) throw "Could not remove the keyring items: Couldn't access platform secure storage: The keyring is locked";
      shell.credentials.clear();
      return null;
    };
    openAs(ADA);
    const user = userEvent.setup();
    await user.click(await screen.findByRole("button", { name: REMOVE_DATA_LABEL }));
    const confirm = screen.getByRole("button", { name: REMOVE_DATA_LABEL });
    await user.type(screen.getByPlaceholderText(REMOVE_CONFIRMATION), "remove orvanel data");
    expect(confirm).toBeDisabled();
    await user.clear(screen.getByPlaceholderText(REMOVE_CONFIRMATION));
    await user.type(screen.getByPlaceholderText(REMOVE_CONFIRMATION), REMOVE_CONFIRMATION);
    await user.click(confirm);
    expect(await screen.findByText(/The keyring is locked/)).toBeInTheDocument();
    expect(window.localStorage.getItem("app-lock-pin")).toBe("ada's PIN");
    expect(loadDocument).not.toHaveBeenCalled();

    await user.click(confirm);
    await waitFor(() => expect(loadDocument).toHaveBeenCalledWith("/home"));
    expect(window.localStorage.length).toBe(0);
    expect(shell.credentials.get(storeEntry("ov_refresh_token"))).toBe("refresh-b");
    expect(shell.credentials.get(storeEntry("ov_access_token"))).toBe("access-b");
  });

  it("a sign-up on a computer whose data another account claimed reads neither its keys nor its profile", async () => {
    shell.credentials.clear();
    shell.httpFetch = async () => new Response("{}", { status: 401 });
    shell.handlers.local_data_owner_cmd = () => ADA;
    const { result } = renderHook(() => useAuth(), {
      wrapper: ({ children }: { children: ReactNode }) => <AuthProvider client={client()}>{children}</AuthProvider>,
    });
    await waitFor(() => expect(result.current.loading).toBe(false));
    let refused: unknown;
    await act(async () => {
      await result.current.register("bob@example.test", "correct horse 1", "Bob", "B").catch((e) => (refused = e));
    });
    expect(refused).toEqual(new Error(foreignDataMessage(ADA)));
    expect(shell.commands()).not.toContain("initialize_app");
    expect(shell.commands()).not.toContain("get_public_key");

    // An owner that cannot be checked is no owner: nothing is read and the host's text is told.
    shell.handlers.local_data_owner_cmd = () => {
      throw "Failed to open the store: database is locked";
    };
    await act(async () => {
      await result.current.register("bob@example.test", "correct horse 1", "Bob", "B").catch((e) => (refused = e));
    });
    expect(String(refused)).toContain("database is locked");
    expect(shell.commands()).not.toContain("initialize_app");
  });
});
