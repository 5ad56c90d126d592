// Trust that holds in the real window: a key the backend swaps for another user stops the next share with
// that user at "Security key changed", and a locked window comes back locked after a reload and a restart.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { generateKeyPairSync, randomBytes } from "node:crypto";
import path from "node:path";
import { test } from "node:test";

import { startBackend } from "./lib/backend.mjs";
import { App, button, click, makeHome, shows, until, withApp } from "./lib/harness.mjs";
import { startKeyring } from "./lib/keyring.mjs";

const PASSWORD = "correct horse 1";
const LOCK_SCREEN = "return !!document.querySelector('[data-slot=lock-screen]')";

// The Base64 public half of a fresh Ed25519 key pair, as an installation registers it.
const freshKey = () =>
  generateKeyPairSync("ed25519").publicKey.export({ format: "der", type: "spki" }).subarray(-32).toString("base64");

async function register(backend, email, publicKey) {
  const r = await fetch(`${backend.baseUrl}/api/v1/auth/register`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ email, password: PASSWORD, publicKey, firstName: "E2e", lastName: "User" }),
  });
  assert.equal(r.status, 201, await r.text());
}

// Opens the share dialog, picks `email` from the search and every section, and presses "Share Sections".
async function shareAllWith(app, email) {
  const enabled = `const b = document.evaluate(${JSON.stringify(button("Share Profile Sections"))}, document).iterateNext();
                   return !!b && !b.disabled;`;
  await until(app, enabled, "the share button");
  await click(app, button("Share Profile Sections"));
  const box = await app.session.find("//input[@id='recipient-email']");
  await app.session.type(box, email);
  await until(app, `return !!document.querySelector("[role=listbox] button")`, "the user search");
  await app.session.execute(`document.querySelector("[role=listbox] button").click(); return true;`);
  await until(app, shows(`User selected: ${email}`), "the chosen user");
  await click(app, button("Select All"));
  await click(app, button("Share Sections"));
}

test("a key the backend swaps for the recipient stops the next share at the question", async (t) => {
  const home = makeHome();
  const keyring = await startKeyring(home);
  const backend = await startBackend({ dir: home.dir });
  t.after(async () => {
    await backend.stop();
    keyring.stop();
    home.remove();
  });
  const tag = randomBytes(4).toString("hex");
  const owner = `owner.${tag}@example.com`;
  const friend = `friend.${tag}@example.com`;
  await register(backend, friend, freshKey());

  await withApp(t, { home, env: { ...keyring.env, ORVANEL_TEST_BACKEND_BASE_URL: backend.baseUrl } }, async (app) => {
    assert.equal((await app.invoke("initialize_app")).ok, true);
    await register(backend, owner, (await app.invoke("get_public_key")).value);
    const signedIn = await app.run(
      `const e2e = window.__orvanelE2E;
       await e2e.apiClient.login(arguments[0], arguments[1]);
       await e2e.bridge.saveProfileData({ "personalInfo.fullName": "Ada", "insurance.policyNumber": "P-1" });
       return true;`,
      owner,
      PASSWORD,
    );
    assert.equal(signedIn.ok, true, signedIn.error);
    await app.session.navigate("orvanel-app://localhost/home?tab=sharing-access");
    await until(app, shows("Sync Profile to Sections"), "the sharing tab");
    await click(app, button("Sync Profile to Sections"));
    await until(app, shows("Profile synced successfully!"), "the sync", 60000);

    await shareAllWith(app, friend);
    await until(app, shows("Sections Shared Successfully!"), "the first share");
    await until(app, "return !document.querySelector('[role=dialog]')", "the dialog to close");
    const pinned = await app.session.execute("return JSON.parse(localStorage.getItem('orv_peer_keys'))");
    assert.deepEqual(Object.keys(pinned), [friend]);

    // The backend now answers another key for the friend, as a hostile server would.
    const swapped = freshKey();
    // The backend writes the same file meanwhile: wait for its lock rather than fail on it.
    execFileSync("sqlite3", ["-cmd", ".timeout 10000", path.join(home.dir, "backend.db"), `UPDATE users SET public_key = '${swapped}' WHERE email = '${friend}';`]);
    await shareAllWith(app, friend);
    await until(app, shows("Security key changed"), "the question");
    assert.equal(await app.session.execute(shows(`The security key of ${friend} has changed`)), true);
    await app.screenshot("share-key-changed");
    await click(app, `//div[@role='dialog' and .//h2[normalize-space()='Security key changed']]${button("Cancel")}`);
    await until(app, `return !document.body.innerText.includes("Security key changed")`, "the question to go");
    assert.equal(await app.session.execute(shows("Sections Shared Successfully!")), false);
    assert.deepEqual(await app.session.execute("return JSON.parse(localStorage.getItem('orv_peer_keys'))"), pinned);
  });
});

test("a locked window stays locked across a reload and a restart, until the PIN", async (t) => {
  const home = makeHome();
  t.after(() => home.remove());
  const first = await App.start({ home });
  try {
    // A refresh token left in local storage keeps the home screen without a backend. Without a keyring the
    // first document that reads it keeps it in memory only: it is left once the login page's reads are over,
    // and again before the reload and after the restart.
    await until(first, shows("Welcome back"), "the login page");
    await first.session.execute("localStorage.setItem('ov_refresh_token', 'e2e-guest'); localStorage.setItem('app-lock-pin', '2468');");
    await first.session.navigate("orvanel-app://localhost/home");
    await until(first, shows("Guest"), "the home screen");
    // Sent until the shell listens for it.
    await until(first, `window.dispatchEvent(new Event('test-lock-screen')); ${LOCK_SCREEN}`, "the lock screen");
    await first.session.execute(
      "localStorage.setItem('ov_refresh_token', 'e2e-guest'); window.__beforeReload = true; location.reload(); return true;",
    );
    await until(first, `return !window.__beforeReload && ${LOCK_SCREEN.slice(7)}`, "the lock screen after a reload");
    await first.session.find("//input[@id='lock-pin']");
  } catch (e) {
    e.message += `\n(screenshot: ${await first.screenshot("failed-lock-before-restart").catch(() => "none")})`;
    await first.stop();
    throw e;
  }
  assert.equal(await first.close(), 0);

  await withApp(t, { home }, async (second) => {
    await until(second, shows("Welcome back"), "the login page");
    await second.session.execute("localStorage.setItem('ov_refresh_token', 'e2e-guest');");
    await second.session.navigate("orvanel-app://localhost/home");
    await until(second, LOCK_SCREEN, "the lock screen after a restart");
    await second.screenshot("locked-after-restart");
    await second.session.type(await second.session.find("//input[@id='lock-pin']"), "2468\uE007");
    await until(second, `return !${LOCK_SCREEN.slice(7)}`, "the lock screen to go");
    assert.equal(await second.session.execute("return localStorage.getItem('app-locked')"), null);
  });
});
