// Signing out through the real window ends the session on the backend even when the access token the pages
// hold has long expired: the refresh token kept before the sign-out renews nothing afterwards.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { test } from "node:test";

import { startBackend } from "./lib/backend.mjs";
import { makeHome, until, withApp } from "./lib/harness.mjs";
import { startKeyring } from "./lib/keyring.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function stored(app, key) {
  return (await app.invoke("get_credential", { service: `Orvanel:${key}`, account: "default_user" })).value ?? null;
}

const renew = (baseUrl, refreshToken) =>
  fetch(`${baseUrl}/api/v1/auth/refresh`, { method: "POST", headers: { "x-refresh-token": refreshToken } });

test("signed out two hours after the last renewal: the refresh token stored before no longer renews", async (t) => {
  const home = makeHome();
  const keyring = await startKeyring(home);
  let backend = await startBackend({ dir: home.dir });
  t.after(async () => {
    await backend.stop();
    keyring.stop();
    home.remove();
  });
  const email = `e2e.${randomBytes(4).toString("hex")}@example.com`;
  const password = "correct horse battery";
  const registered = await fetch(`${backend.baseUrl}/api/v1/auth/register`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email, password, publicKey: randomBytes(32).toString("base64"), firstName: "Ada", lastName: "L" }),
  });
  assert.equal(registered.status, 201);

  const env = { ...keyring.env, ORVANEL_TEST_BACKEND_BASE_URL: backend.baseUrl };
  await withApp(t, { home, env }, async (app) => {
    const client = "window.__orvanelE2E.apiClient";
    await until(app, "return !!window.__orvanelE2E", "the page modules", 60000);
    assert.deepEqual(await app.run(`await ${client}.login(args[0], args[1]); return true;`, email, password), {
      ok: true,
      value: true,
    });
    await app.session.navigate("orvanel-app://localhost/home");
    await until(app, `return !!document.querySelector('button[aria-label="Account"]')`, "the home screen", 60000);
    // The last renewal: the pages trade the refresh token for a new access token.
    assert.deepEqual(await app.run(`await ${client}.refresh(); return true;`), { ok: true, value: true });
    const access = await stored(app, "ov_access_token");
    const refresh = await stored(app, "ov_refresh_token");
    assert.ok(access && refresh, "both tokens in the credential store");

    // Two hours on, on the same database and port: the access token has expired and the clean-up that runs
    // at start has been and gone.
    await backend.stop();
    backend = await startBackend({ dir: home.dir, port: backend.port, clockAhead: "+2h" });
    await sleep(1000);
    const verify = await fetch(`${backend.baseUrl}/api/v1/auth/verify`, { headers: { authorization: `Bearer ${access}` } });
    assert.equal(verify.status, 401, "the access token has expired");
    assert.equal(await stored(app, "ov_access_token"), access, "the pages still hold the expired access token");

    // The account menu's items take a click only once the menu has settled: on a busy machine the first click
    // may come too early, so the menu is opened and its item clicked until the page has left /home.
    for (const end = Date.now() + 60000; (await app.session.execute("return location.pathname")) !== "/"; ) {
      assert.ok(Date.now() < end, "the sign-out was never taken");
      try {
        const item = await app.session.execute(
          `return !!document.evaluate('//*[@role="menuitem"][normalize-space()="Sign out"]', document, null, 9, null).singleNodeValue`,
        );
        if (item) await app.session.click(await app.session.find('//*[@role="menuitem"][normalize-space()="Sign out"]'));
        else await app.session.click(await app.session.find('//button[@aria-label="Account"]'));
      } catch {
        // the menu closed or the page moved on meanwhile
      }
      await sleep(500);
    }
    await until(app, 'return document.body.innerText.includes("Welcome back")', "the login card", 60000);
    await app.screenshot("signed-out-after-two-hours");
    assert.equal(await stored(app, "ov_refresh_token"), null, "the pages forgot the refresh token");

    const after = await renew(backend.baseUrl, refresh);
    assert.equal(after.status, 401, "the refresh token kept from before the sign-out renews nothing");
    assert.equal((await after.json()).error, "invalid_refresh_token");
  });
});
