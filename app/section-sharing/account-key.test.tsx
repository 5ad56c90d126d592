// The check of this computer's key against the account's, after a sign-in, against scripted backend answers.
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, sectionsApi } from "@/lib/api";
import { startProviderSignIn } from "@/lib/provider-sign-in";
import { installFakeShell } from "@/test/fake-shell";
import {
  AccountKeyNotice,
  FRESH_SIGN_IN_REQUIRED,
  KEY_PASSWORD_LABEL,
  OTHER_COMPUTER_TEXT,
  USE_THIS_COMPUTER,
} from "./account-key";

vi.mock("@/lib/provider-sign-in", () => ({ startProviderSignIn: vi.fn(async () => {}) }));

const MINE = "bWluZS1rZXktMzItYnl0ZXMtbG9uZy4uLi4uLi4uLi4=";

beforeEach(() => {
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  installFakeShell({ initialize_app: () => ({}), get_public_key: () => MINE });
  vi.mocked(startProviderSignIn).mockClear();
  window.localStorage.clear();
});

describe("the account's key after a sign-in", () => {
  it.each([
    ["the same key", async () => ({ publicKey: MINE }), false],
    ["no key at all", async () => Promise.reject(new ApiError(404, "not_found", "User not found")), true],
  ])("with %s nothing is shown", async (_case, theirs, publishes) => {
    vi.spyOn(sectionsApi, "getUserPublicKey").mockImplementation(theirs);
    const publish = vi.spyOn(sectionsApi, "publishPublicKey").mockResolvedValue({ success: true, changed: true });
    render(<AccountKeyNotice user={{ email: "ada@example.test" }} />);
    // An account made without a key (a provider sign-up) takes this computer's at once.
    await waitFor(() => expect(sectionsApi.getUserPublicKey).toHaveBeenCalledWith("ada@example.test"));
    if (publishes) await waitFor(() => expect(publish).toHaveBeenCalledWith(MINE));
    else expect(publish).not.toHaveBeenCalled();
    expect(screen.queryByText(OTHER_COMPUTER_TEXT)).toBeNull();
  });

  it("another key is said, and the offer makes this computer's the account's", async () => {
    vi.spyOn(sectionsApi, "getUserPublicKey").mockResolvedValue({ publicKey: "b3RoZXI=" });
    const publish = vi
      .spyOn(sectionsApi, "publishPublicKey")
      .mockRejectedValueOnce(new ApiError(0, "server_unreachable", "The server could not be reached."))
      .mockResolvedValue({ success: true, changed: true });
    render(<AccountKeyNotice user={{ email: "ada@example.test" }} />);
    expect(await screen.findByText(OTHER_COMPUTER_TEXT)).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: USE_THIS_COMPUTER }));
    expect(await screen.findByRole("alert")).toHaveTextContent("The server could not be reached.");
    // The change is confirmed with the account's password.
    await userEvent.type(screen.getByLabelText(KEY_PASSWORD_LABEL), "correct horse 1");
    await userEvent.click(screen.getByRole("button", { name: USE_THIS_COMPUTER }));
    await waitFor(() => expect(screen.queryByText(OTHER_COMPUTER_TEXT)).toBeNull());
    expect(publish).toHaveBeenLastCalledWith(MINE, "correct horse 1");
  });

  // An account without a password: the backend takes the change only right after a provider sign-in.
  const FRESH_TEXT = "Sign in again with your provider, then change the account's key within five minutes.";
  const notFresh = () => new ApiError(403, FRESH_SIGN_IN_REQUIRED, FRESH_TEXT);

  it("without a password the notice leads through a provider sign-in, after which the change goes ahead", async () => {
    vi.spyOn(sectionsApi, "getUserPublicKey").mockResolvedValue({ publicKey: "b3RoZXI=" });
    const publish = vi.spyOn(sectionsApi, "publishPublicKey").mockRejectedValue(notFresh());
    const { rerender } = render(<AccountKeyNotice user={{ email: "ada@example.test" }} />);
    await userEvent.click(await screen.findByRole("button", { name: USE_THIS_COMPUTER }));
    expect(await screen.findByRole("alert")).toHaveTextContent(FRESH_TEXT);
    expect(screen.queryByLabelText(KEY_PASSWORD_LABEL)).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Login with Google" }));
    expect(startProviderSignIn).toHaveBeenCalledWith("google");

    // Another account's sign-in does not carry the change out; the same account's does, once.
    rerender(<AccountKeyNotice user={{ email: "bo@example.test" }} />);
    rerender(<AccountKeyNotice user={{ email: "ada@example.test" }} />);
    await waitFor(() => expect(publish).toHaveBeenCalledTimes(2));
    publish.mockResolvedValue({ success: true, changed: true });
    rerender(<AccountKeyNotice user={{ email: "ada@example.test" }} />);
    await waitFor(() => expect(screen.queryByText(OTHER_COMPUTER_TEXT)).toBeNull());
    expect(publish).toHaveBeenCalledTimes(3);
    expect(publish).toHaveBeenLastCalledWith(MINE, "");
  });

  describe("when the host refuses to give this computer's key", () => {
    const REFUSAL = "Failed to read public key: Permission denied";
    const refuse = () => {
      throw REFUSAL;
    };

    it("the check is not taken for the same key: the host's words are said and nothing is published", async () => {
      installFakeShell({ initialize_app: () => ({}), get_public_key: refuse });
      vi.spyOn(sectionsApi, "getUserPublicKey").mockResolvedValue({ publicKey: "b3RoZXI=" });
      const publish = vi.spyOn(sectionsApi, "publishPublicKey").mockResolvedValue({ success: true, changed: true });
      render(<AccountKeyNotice user={{ email: "ada@example.test" }} />);
      expect(await screen.findByRole("alert")).toHaveTextContent(REFUSAL);
      expect(publish).not.toHaveBeenCalled();
    });

    it("the offer to use this computer says the host's words", async () => {
      const shell = installFakeShell({ initialize_app: () => ({}), get_public_key: () => MINE });
      vi.spyOn(sectionsApi, "getUserPublicKey").mockResolvedValue({ publicKey: "b3RoZXI=" });
      const publish = vi.spyOn(sectionsApi, "publishPublicKey").mockResolvedValue({ success: true, changed: true });
      render(<AccountKeyNotice user={{ email: "ada@example.test" }} />);
      await screen.findByText(OTHER_COMPUTER_TEXT);
      shell.handlers.get_public_key = refuse;
      await userEvent.type(screen.getByLabelText(KEY_PASSWORD_LABEL), "correct horse 1");
      await userEvent.click(screen.getByRole("button", { name: USE_THIS_COMPUTER }));
      expect(await screen.findByRole("alert")).toHaveTextContent(REFUSAL);
      expect(screen.getByText(OTHER_COMPUTER_TEXT)).toBeInTheDocument();
      expect(publish).not.toHaveBeenCalled();
    });
  });
});
