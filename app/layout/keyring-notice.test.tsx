// A keyring that is not running: reads fail as such (never as "no value"), the window says so, and "Try
// again" loads the document afresh once the keyring answers.
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { KeyringUnavailableError, resetSecureStoreMemory, secureStore } from "@/lib/secure-store";
import { getOrCreateAesKey } from "@/lib/web-crypto";
import { installFakeShell, type FakeShell } from "@/test/fake-shell";
import { KeyringNotice } from "./keyring-notice";

let shell: FakeShell;

beforeEach(() => {
  shell = installFakeShell();
  resetSecureStoreMemory();
  window.localStorage.clear();
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

describe("a keyring that is not running", () => {
  it("fails reads as unavailable, leaves local storage alone and makes no new key", async () => {
    window.localStorage.setItem("ov_refresh_token", "legacy");
    shell.keyringGone = true;
    await expect(secureStore.get("ov_refresh_token")).rejects.toBeInstanceOf(KeyringUnavailableError);
    expect(window.localStorage.getItem("ov_refresh_token")).toBe("legacy");
    await expect(getOrCreateAesKey("ov_upload_key")).rejects.toThrow("The keyring is locked or not running");
    expect(shell.commands()).not.toContain("store_credential");
  });

  it("is shown with Try again, which reloads only once the keyring answers", async () => {
    const reload = vi.fn();
    render(<KeyringNotice reload={reload} />);
    expect(screen.queryByRole("alert")).toBeNull();

    shell.keyringGone = true;
    await act(async () => {
      await secureStore.get("ov_refresh_token").catch(() => null);
    });
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toContain("The keyring is locked or not running");

    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(reload).not.toHaveBeenCalled();
    expect(screen.getByRole("alert")).toBeTruthy();

    shell.keyringGone = false;
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(reload).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
