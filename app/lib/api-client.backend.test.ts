// The backend client against the real backend service on loopback.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useTestBackend } from "@/test/account";
import { haveBackend } from "@/test/backend";
import { installFakeShell, storeEntry, type FakeShell } from "@/test/fake-shell";
import { ApiClient, ApiError, apiPaths, handleApiResponse } from "./api-client";
import { createSectionsClient } from "./sections";
import { secureStore } from "./secure-store";

const backend = useTestBackend();
let shell: FakeShell;
let n = 0;
let bridgeStatuses: number[];

const PUBLIC_KEY = Buffer.alloc(32, 7).toString("base64");
const nodeFetch = globalThis.fetch.bind(globalThis);

function newClient() {
  return new ApiClient({ baseUrl: backend.baseUrl, pageFetch: nodeFetch });
}

async function register(email: string, password = "correct horse battery") {
  const res = await newClient().pageRequest("/api/v1/auth/register", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email, password, publicKey: PUBLIC_KEY, firstName: "Ada", lastName: "Lovelace" }),
  });
  expect(res.status, await res.clone().text()).toBeLessThan(300);
  return { email, password };
}

const freshEmail = () => `user${++n}.${Date.now()}+tag@example.test`;
const stored = (key: string) => shell.credentials.get(storeEntry(key));

describe.skipIf(!haveBackend)("the backend client against the real backend", () => {
  beforeEach(() => {
    shell = installFakeShell();
    // The shell's HTTP bridge: the host sends the request itself.
    bridgeStatuses = [];
    shell.httpFetch = async (url, init) => {
      const res = await nodeFetch(url, init);
      bridgeStatuses.push(res.status);
      return res;
    };
    for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  });

  it("a wrong password fails with \"Login failed\"", async () => {
    const { email } = await register(freshEmail());
    await expect(newClient().login(email, "wrong password")).rejects.toThrow(/^Login failed$/);
    expect(shell.credentials.size).toBe(0);
  });

  it("login stores both tokens in the credential store and the token opens authenticated calls", async () => {
    const { email, password } = await register(freshEmail());
    const c = newClient();
    const user = (await c.login(email, password)) as { email: string };
    expect(user.email).toBe(email);
    expect(stored("ov_access_token")).toBeTruthy();
    expect(stored("ov_refresh_token")).toBeTruthy();
    const me = await handleApiResponse<{ user: { email: string } }>(await newClient().request(apiPaths.verify));
    expect(me.user.email).toBe(email);
  });

  it("an expired access token with a valid refresh token: 401, renewal, the call repeated, the new token stored", async () => {
    const { email, password } = await register(freshEmail());
    await newClient().login(email, password);
    await secureStore.set("ov_access_token", "expired-access-token");
    const c = newClient();
    const res = await c.request(apiPaths.verify);
    expect(res.status).toBe(200);
    expect(bridgeStatuses).toEqual([401, 200]);
    expect(stored("ov_access_token")).not.toBe("expired-access-token");
    expect(c.accessToken).toBe(stored("ov_access_token"));
  });

  it("refresh without a stored refresh token fails with \"No refresh token\"", async () => {
    await expect(newClient().refresh()).rejects.toThrow(/^No refresh token$/);
  });

  it("a refused refresh fails with \"Refresh failed\" and leaves the tokens as they were", async () => {
    await secureStore.set("ov_refresh_token", "not-a-refresh-token");
    await expect(newClient().refresh()).rejects.toThrow(/^Refresh failed$/);
    expect(stored("ov_refresh_token")).toBe("not-a-refresh-token");
  });

  it("an ApiError from a 404 carries the status and the backend's message", async () => {
    const { email, password } = await register(freshEmail());
    await newClient().login(email, password);
    const c = newClient();
    const raw = JSON.parse(await (await c.request(apiPaths.section("no-such-section"))).text());
    const error = (await createSectionsClient(c).getSection("no-such-section").catch((e) => e)) as ApiError;
    expect(error).toBeInstanceOf(ApiError);
    expect(error.status).toBe(404);
    expect(error.message).toBe(raw.message);
    expect(error.apiError).toBe(raw.error);
  });

  it("sections: upload, list, share and revoke with an empty body, as the backend answers them", async () => {
    const owner = await register(freshEmail());
    const friend = await register(freshEmail());
    await newClient().login(owner.email, owner.password);
    const sections = createSectionsClient(newClient());
    const ct = Buffer.from("ciphertext-with-tag").toString("base64");
    const nonce = Buffer.alloc(12, 1).toString("base64");
    const { sectionId } = await sections.uploadSection("personal", ct, nonce);
    const mine = await sections.getMySections();
    expect(mine.sections.map((s) => [s.id, s.sectionName])).toEqual([[sectionId, "personal"]]);
    expect(await sections.getSection(sectionId)).toMatchObject({ encryptedData: ct, nonce });
    const dek = Buffer.alloc(60, 2).toString("base64");
    await sections.shareSections({
      recipientEmail: friend.email,
      sectionIds: [sectionId],
      role: "viewer",
      encryptedDeksForRecipient: [{ sectionId, encryptedDek: dek }],
    });
    const outgoing = await sections.getOutgoingShares();
    const share = outgoing.recipients[0].shares[0];
    await sections.revokeShare(share.shareId);
    const after = await sections.getOutgoingShares();
    expect(after.recipients[0].shares[0].revoked).toBe(true);
  });

  it("the public-key lookup takes an e-mail address with + and @ as one encoded path segment", async () => {
    const { email } = await register(freshEmail());
    const res = await newClient().pageRequest(apiPaths.userPublicKey(email), { method: "GET" });
    expect(res.status).toBe(200);
    expect((await res.json()).publicKey).toBe(PUBLIC_KEY);
  });

  it("logout ends the session: both tokens are gone and the old access token is refused", async () => {
    const { email, password } = await register(freshEmail());
    const c = newClient();
    await c.login(email, password);
    const old = stored("ov_access_token")!;
    await c.logout();
    expect(shell.credentials.size).toBe(0);
    const res = await nodeFetch(`${backend.baseUrl}${apiPaths.verify}`, { headers: { Authorization: `Bearer ${old}` } });
    expect(res.status).toBe(401);
  });
});
