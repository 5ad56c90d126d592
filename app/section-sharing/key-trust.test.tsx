// Key pinning in the share dialog and the viewer: the first key seen for an address is kept; another key
// later stops the share or the opening at "Security key changed" until the user trusts it. A refused share
// says why in the refuser's words.
import { createHash } from "node:crypto";
import { configure, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, apiClient, sectionsApi } from "@/lib/api";
import { installFakeShell } from "@/test/fake-shell";
import { keyFingerprint, PEER_KEYS_KEY, pinnedPeerKey } from "@/lib/peer-keys";
import { ShareSectionsDialog } from "./share-sections-dialog";
import { SharedSectionViewer } from "./shared-section-viewer";
import type { SharedSection } from "./sharing-types";

configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

const OLD_KEY = Buffer.alloc(32, 1).toString("base64");
const NEW_KEY = Buffer.alloc(32, 2).toString("base64");

/** The fingerprint worked out by node's own hash: the first ten bytes, in groups of four hex digits. */
const expectedFingerprint = (key: string) =>
  createHash("sha256").update(Buffer.from(key, "base64")).digest("hex").slice(0, 20).toUpperCase().match(/.{4}/g)!.join(" ");

const json = (body: unknown) =>
  ({ status: 200, statusText: "", headers: new Headers(), text: async () => JSON.stringify(body) }) as const;

const pin = (email: string, key: string) => window.localStorage.setItem(PEER_KEYS_KEY, JSON.stringify({ [email]: key }));

beforeEach(() => {
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

it.each([OLD_KEY, NEW_KEY, "pk"])("the fingerprint of %s is the SHA-256's first ten bytes in five groups", async (key) => {
  expect(await keyFingerprint(key)).toBe(expectedFingerprint(key));
  expect(await keyFingerprint(key)).toMatch(/^[0-9A-F]{4}( [0-9A-F]{4}){4}$/);
});

describe("share dialog", () => {
  let shell: ReturnType<typeof installFakeShell>;
  /** `activity` is what the account's activity answers: its entries, or a status it fails with. */
  function openShare(offeredKey: string, activity: unknown[] | number = []) {
    const fake = installFakeShell({ encrypt_dek_for_sharing: () => ({ encrypted_dek: "d3JhcHBlZA==" }) });
    vi.spyOn(apiClient, "request").mockImplementation(async (path: string) =>
      !path.startsWith("/api/v1/activity")
        ? json({ users: [{ id: "u2", name: "Bo", email: "Bo@Example.test", publicKey: offeredKey }] })
        : typeof activity === "number"
          ? { ...json({ error: "unavailable", message: "Try later" }), status: activity }
          : json({ activities: activity }),
    );
    const share = vi.spyOn(sectionsApi, "shareSections").mockResolvedValue({});
    shell = fake;
    render(
      <ShareSectionsDialog
        open
        onOpenChange={() => {}}
        sections={[{ id: "s1", name: "personal", label: "Personal", encryptedDek: "ZGVr", dekNonce: "bm9uY2U=" }]}
      />,
    );
    return share;
  }

  async function chooseAndShare() {
    const user = userEvent.setup();
    await user.type(screen.getByLabelText("Recipient Email"), "bo");
    await user.click(within(await screen.findByRole("option")).getByRole("button"));
    await user.click(screen.getByRole("checkbox", { name: "Personal" }));
    await user.click(screen.getByRole("button", { name: "Share Sections" }));
    return user;
  }

  it("pins the first key it shares with, under the lowered address, and shows its fingerprint", async () => {
    const share = openShare(OLD_KEY);
    await chooseAndShare();
    await waitFor(() => expect(share).toHaveBeenCalledOnce());
    expect(pinnedPeerKey("bo@example.test")).toBe(OLD_KEY);
    expect(JSON.parse(window.localStorage.getItem(PEER_KEYS_KEY)!)).toEqual({ "bo@example.test": OLD_KEY });
    expect(screen.queryByText("Security key changed")).toBeNull();
  });

  it("a changed key stops at the question: Cancel (the default) sends nothing, trusting it re-pins and shares", async () => {
    pin("bo@example.test", OLD_KEY);
    const share = openShare(NEW_KEY);
    const user = await chooseAndShare();
    await waitFor(() => expect(screen.getByTestId("key-fingerprint")).toHaveTextContent(`Security key: ${expectedFingerprint(NEW_KEY)}`));
    const question = await screen.findByRole("dialog", { name: "Security key changed" });
    expect(question).toHaveTextContent(
      "The security key of Bo@Example.test has changed since this device last used it. Ask them whether they set up Orvanel again before you continue.",
    );
    expect(within(question).getByRole("button", { name: "Cancel" })).toHaveFocus();
    await user.keyboard("{Enter}");
    await waitFor(() => expect(screen.queryByText("Security key changed")).toBeNull());
    expect(share).not.toHaveBeenCalled();
    expect(pinnedPeerKey("bo@example.test")).toBe(OLD_KEY);

    await user.click(screen.getByRole("button", { name: "Share Sections" }));
    await user.click(await screen.findByRole("button", { name: "Trust the new key" }));
    await waitFor(() => expect(share).toHaveBeenCalledOnce());
    expect(pinnedPeerKey("bo@example.test")).toBe(NEW_KEY);
  });

  // A device that never pinned Bo's key (a new computer, a first share) learns of the change from the activity.
  const keyChange = (email: string) => ({ id: "a1", eventType: "peer_key_change", metadata: { email }, createdAt: "" });

  it("a key change the account was told of stops an unpinned share at the question until it is trusted", async () => {
    const share = openShare(NEW_KEY, [{ id: "a0", eventType: "login", metadata: {}, createdAt: "" }, keyChange("bo@example.TEST")]);
    const user = await chooseAndShare();
    const question = await screen.findByRole("dialog", { name: "Security key changed" });
    expect(question).toHaveTextContent(
      "The security key of Bo@Example.test has changed since you shared with them. Ask them whether they set up Orvanel again before you continue.",
    );
    await user.click(within(question).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByText("Security key changed")).toBeNull());
    expect(shell.commands()).not.toContain("encrypt_dek_for_sharing");
    expect(share).not.toHaveBeenCalled();
    expect(pinnedPeerKey("bo@example.test")).toBeNull();

    await user.click(screen.getByRole("button", { name: "Share Sections" }));
    await user.click(await screen.findByRole("button", { name: "Trust the new key" }));
    await waitFor(() => expect(share).toHaveBeenCalledOnce());
    expect(shell.calls.find((c) => c.command === "encrypt_dek_for_sharing")?.args.recipientPublicKey).toBe(NEW_KEY);
    expect(pinnedPeerKey("bo@example.test")).toBe(NEW_KEY);
  });

  it.each([
    ["another account's key change", [keyChange("someone@example.test")], null],
    ["an activity that cannot be read", 503, "Try later"],
  ])("%s: no question, and the share goes ahead only when the activity was read", async (_, activity, failure) => {
    const share = openShare(NEW_KEY, activity as unknown[] | number);
    await chooseAndShare();
    if (failure === null) {
      await waitFor(() => expect(share).toHaveBeenCalledOnce());
      expect(pinnedPeerKey("bo@example.test")).toBe(NEW_KEY);
    } else {
      expect(await screen.findByRole("alert")).toHaveTextContent(failure);
      expect(share).not.toHaveBeenCalled();
      expect(shell.commands()).not.toContain("encrypt_dek_for_sharing");
      expect(pinnedPeerKey("bo@example.test")).toBeNull();
    }
    expect(screen.queryByText("Security key changed")).toBeNull();
  });

  // The host refuses a command with words meant for the person; a refused share shows them, as it shows the
  // backend's message when the backend refuses it.
  const LOCKED = "Failed to wrap the section key: the keyring is locked";
  it.each([
    ["the host refuses to wrap the key", LOCKED, 0],
    ["the backend refuses the share", "Recipient not found", 1],
  ])("when %s, the dialog says %s", async (_, words, shares) => {
    const share = openShare(OLD_KEY);
    if (shares === 0) {
      shell.handlers.encrypt_dek_for_sharing = () => {
        throw LOCKED;
      };
    } else share.mockRejectedValue(new ApiError(404, "not_found", words));
    await chooseAndShare();
    expect(await screen.findByRole("alert")).toHaveTextContent(words);
    expect(share).toHaveBeenCalledTimes(shares);
  });
});

describe("viewer", () => {
  const section: SharedSection = {
    sectionId: "s1",
    sectionName: "no_form_here",
    ownerEmail: "Owner@Example.test",
    role: "viewer",
    version: 1,
    shareId: "sh1",
    encryptedDek: "AAAA",
  };

  function openViewer(ownerKey: string) {
    const fake = installFakeShell({ decrypt_shared_section: () => ({ plaintext: "{}" }) });
    vi.spyOn(apiClient, "pageRequest").mockResolvedValue(new Response(JSON.stringify({ publicKey: ownerKey })));
    vi.spyOn(sectionsApi, "getSection").mockResolvedValue({ encryptedData: "AAAA", nonce: "AAAA" });
    const onOpenChange = vi.fn();
    render(<SharedSectionViewer section={section} open onOpenChange={onOpenChange} />);
    return { fake, onOpenChange };
  }

  it("opens with a first-seen owner key, pins it and shows its fingerprint in the header", async () => {
    const { fake } = openViewer(OLD_KEY);
    await waitFor(() => expect(screen.getByTestId("key-fingerprint")).toHaveTextContent(`Security key: ${expectedFingerprint(OLD_KEY)}`));
    expect(fake.commands()).toContain("decrypt_shared_section");
    expect(pinnedPeerKey("owner@example.test")).toBe(OLD_KEY);
  });

  it("Cancel on a changed owner key closes the viewer without decrypting", async () => {
    pin("owner@example.test", OLD_KEY);
    const { fake, onOpenChange } = openViewer(NEW_KEY);
    await userEvent.click(await screen.findByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false));
    expect(fake.commands()).not.toContain("decrypt_shared_section");
    expect(pinnedPeerKey("owner@example.test")).toBe(OLD_KEY);
  });

  it("trusting a changed owner key re-pins it and decrypts with it", async () => {
    pin("owner@example.test", OLD_KEY);
    const { fake, onOpenChange } = openViewer(NEW_KEY);
    await userEvent.click(await screen.findByRole("button", { name: "Trust the new key" }));
    await waitFor(() => expect(screen.getByTestId("key-fingerprint")).toHaveTextContent(`Security key: ${expectedFingerprint(NEW_KEY)}`));
    const decrypt = fake.calls.find((c) => c.command === "decrypt_shared_section");
    expect(decrypt?.args.ownerPublicKey).toBe(NEW_KEY);
    expect(pinnedPeerKey("owner@example.test")).toBe(NEW_KEY);
    expect(onOpenChange).not.toHaveBeenCalled();
  });
});
