// Signing in through the real window against the real backend on loopback: registration and e-mail login
// typed into the pages, and a provider sign-in that ends as an orvanel:// link handed to the running program
// by a second start of it (the test stands in for the system browser); and the update card of the root
// layout with a local feed.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { startBackend } from "./lib/backend.mjs";
import { startFeed, makeFeed } from "./lib/feed.mjs";
import { button, click, makeHome, shows, startProgram, until, waitFor, within, withApp } from "./lib/harness.mjs";
import { startKeyring } from "./lib/keyring.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const link = (label) => `//a[normalize-space()=${JSON.stringify(label)}]`;
const field = (id) => `//input[@id=${JSON.stringify(id)}]`;
const OAUTH_FAILED = "OAuth login failed. Please try again.";

// A home with a keyring of its own and a backend; the program started in it is pointed at that backend.
async function signInWorld(t, backendOptions = {}) {
  const home = makeHome();
  const keyring = await startKeyring(home);
  let backend;
  try {
    backend = await startBackend({ dir: home.dir, ...backendOptions });
  } catch (e) {
    keyring.stop();
    home.remove();
    throw e;
  }
  const world = { home, backend, env: { ...keyring.env, ORVANEL_TEST_BACKEND_BASE_URL: backend.baseUrl } };
  // A test may start the backend again (on the same port and database); the one running at the end goes.
  t.after(async () => {
    await world.backend.stop();
    keyring.stop();
    home.remove();
  });
  return world;
}

// The system browser's stand-in: an xdg-open first on the PATH that notes each URL it is given. `next()`
// waits for the next URL noted.
function browserStub(home) {
  const bin = path.join(home.dir, "bin");
  const opened = path.join(home.dir, "opened.txt");
  fs.mkdirSync(bin);
  fs.writeFileSync(path.join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
  let taken = 0;
  const next = async () => {
    const urls = await waitFor(() => {
      const lines = fs.existsSync(opened) ? fs.readFileSync(opened, "utf8").split("\n").filter(Boolean) : [];
      return lines.length > taken && lines;
    }, "the URL opened in the system browser");
    return urls[taken++];
  };
  return { env: { PATH: `${bin}:${process.env.PATH}` }, next };
}

async function fill(app, values) {
  for (const [id, text] of Object.entries(values)) {
    const input = await app.session.find(field(id));
    await app.session.clear(input);
    await app.session.type(input, text);
  }
}

const pathname = (app) => app.session.execute("return location.pathname");

async function storedTokens(app) {
  const read = async (key) => (await app.invoke("get_credential", { service: `Orvanel:${key}`, account: "default_user" })).value;
  const access = await read("ov_access_token");
  const refresh = await read("ov_refresh_token");
  const inLocalStorage = await app.session.execute(
    "return Object.keys(localStorage).some((k) => [arguments[0], arguments[1]].some((t) => t && localStorage.getItem(k).includes(t)))",
    access,
    refresh,
  );
  return { access, refresh, inLocalStorage };
}

async function verifiedEmail(backend, accessToken) {
  const r = await fetch(`${backend.baseUrl}/api/v1/auth/verify`, { headers: { authorization: `Bearer ${accessToken}` } });
  return r.ok ? (await r.json()).user.email : `status ${r.status}`;
}

test("register and log in through the pages: the host's key reaches the backend, the tokens the credential store", async (t) => {
  const { home, backend, env } = await signInWorld(t);
  await withApp(t, { home, env }, async (app) => {
    // Linux has no user verification: no biometric button, even with the switch left on from elsewhere.
    assert.deepEqual(await app.invoke("check_biometric_availability"), { ok: true, value: false });
    // The old document is marked, so the wait below cannot be answered by it before the reload takes over.
    await app.session.execute('window.__beforeReload = true; localStorage.setItem("biometric_enabled", "true"); location.reload(); return true;');
    await until(app, `return !window.__beforeReload && document.body.innerText.includes("Welcome back")`, "the login card");
    assert.equal(await app.session.execute(shows("Login with Touch ID / Windows Hello")), false);

    const email = `e2e.${randomBytes(4).toString("hex")}@example.com`;
    const publicKey = () => fetch(`${backend.baseUrl}/api/v1/users/public-key/${encodeURIComponent(email)}`);
    await click(app, button("Login with Email"));
    await click(app, link("Sign up"));
    await until(app, shows("Create your account"), "the registration card");
    await click(app, button("Sign up with Email"));
    const form = { firstName: "Ada", lastName: "Lovelace", email, password: "correct horse 1", confirmPassword: "correct horse 2" };
    await fill(app, form);
    await click(app, button("Create account"));
    await until(app, shows("Passwords do not match"), "the mismatch message");
    assert.equal((await publicKey()).status, 404, "nothing was sent");
    // Seven characters are too few: the page says so before sending anything.
    await fill(app, { password: "seven-7", confirmPassword: "seven-7" });
    await click(app, button("Create account"));
    await until(app, shows("Password must be at least 8 characters"), "the password length message");
    assert.equal((await publicKey()).status, 404, "nothing was sent");

    await fill(app, { password: form.password, confirmPassword: form.password });
    await click(app, button("Create account"));
    await until(app, 'return location.pathname === "/home"', "/home after registration");
    const hostKey = (await app.invoke("get_public_key")).value;
    assert.equal(hostKey.length, 44);
    assert.equal((await (await publicKey()).json()).publicKey, hostKey);
    const tokens = await storedTokens(app);
    assert.ok(tokens.access && tokens.refresh, "both tokens in the credential store");
    assert.equal(tokens.inLocalStorage, false);
    assert.equal(await verifiedEmail(backend, tokens.access), email);

    // Signed out on this device, then in again by e-mail: first with a wrong password.
    assert.equal((await app.run("await window.__orvanelE2E.apiClient.logout(); return true;")).ok, true);
    await app.session.navigate("orvanel-app://localhost/");
    await until(app, shows("Welcome back"), "the login card after signing out");
    await click(app, button("Login with Email"));
    await fill(app, { email, password: "wrong password" });
    await click(app, button("Login"));
    await until(app, shows("Login failed"), "the login error");
    assert.equal(await pathname(app), "/");
    await fill(app, { password: form.password });
    await click(app, button("Login"));
    await until(app, 'return location.pathname === "/home"', "/home after logging in");
    assert.equal(await verifiedEmail(backend, (await storedTokens(app)).access), email);
  });
});

// A second start in the same home with `args`, without a display: it hands over to the running program.
const secondStart = (home, args) => within(startProgram(home, args, { display: false }).ended, 60000, `start ${args}`);

// What the system browser does with the URL the program opened: follows the redirects through the backend and
// the provider to the callback page, which it loads.
async function browse(url) {
  for (let hops = 0; hops < 10; hops++) {
    const r = await fetch(url, { redirect: "manual" });
    if (r.status >= 300 && r.status < 400) {
      url = new URL(r.headers.get("location"), url).href;
      continue;
    }
    return { url: new URL(url), status: r.status, type: r.headers.get("content-type"), body: await r.text() };
  }
  throw new Error(`too many redirects from ${url}`);
}

// The link the callback page opens: its three values, each percent-encoded.
function signInLink(page) {
  const q = page.url.searchParams;
  return `orvanel://auth/callback?accessToken=${encodeURIComponent(q.get("accessToken"))}` +
    `&refreshToken=${encodeURIComponent(q.get("refreshToken"))}&clientState=${encodeURIComponent(q.get("clientState"))}`;
}

const toastShown = (text) =>
  `return [...document.querySelectorAll("[data-sonner-toast]")].some((e) => e.innerText.includes(${JSON.stringify(text)}))`;

test("a provider sign-in comes back by a second start with the link; the same link again and a foreign state change nothing", async (t) => {
  const providerEmail = `oidc.${randomBytes(4).toString("hex")}@example.com`;
  const { home, backend, env } = await signInWorld(t, { providerEmail });
  const browser = browserStub(home);

  await withApp(t, { home, env: { ...env, ...browser.env } }, async (app) => {
    await until(app, shows("Welcome back"), "the login card");
    await click(app, button("Login with Google"));
    await until(app, shows("Redirecting..."), "the provider button at work");
    const start = await browser.next();
    assert.match(start, new RegExp(`^${backend.baseUrl}/api/v1/auth/google\\?source=desktop&clientState=[A-Za-z0-9_-]{16,}$`));

    const page = await browse(start);
    assert.equal(page.url.pathname, "/auth/callback");
    assert.equal(page.status, 200);
    assert.match(page.type, /^text\/html/);
    assert.match(page.body, /<script type="module" src="\/auth\/callback\//);
    const q = page.url.searchParams;
    assert.equal(q.get("source"), "desktop");
    const signIn = signInLink(page);

    assert.deepEqual(await secondStart(home, [signIn]), { code: 0, signal: null, stderr: "" });
    await until(app, 'return location.pathname === "/home"', "/home after the link");
    const tokens = await storedTokens(app);
    assert.equal(tokens.access, q.get("accessToken"));
    assert.equal(tokens.refresh, q.get("refreshToken"));
    assert.equal(await verifiedEmail(backend, tokens.access), providerEmail);
    // No user verification on Linux, so no offer to switch it on.
    assert.equal(await app.session.execute(shows("Biometric Authentication")), false);

    // A new document gets the run's link from get_current, and the same link handed over again: neither is
    // applied again, so the page stays where it is.
    await app.session.navigate("orvanel-app://localhost/shared");
    await until(app, shows("Shared With Me"), "the shared page");
    assert.equal((await secondStart(home, [signIn])).code, 0);
    await sleep(1500);
    assert.equal(await pathname(app), "/shared");
    assert.equal(await app.session.execute(toastShown("OAuth login failed")), false);

    // A link this program did not start is refused, and the session stays as it was.
    const foreign =
      `orvanel://auth/callback?accessToken=other-access&refreshToken=other-refresh&clientState=${randomBytes(24).toString("base64url")}`;
    assert.equal((await secondStart(home, [foreign])).code, 0);
    await until(app, toastShown(OAUTH_FAILED), "the refusal toast");
    assert.equal(await pathname(app), "/shared");
    assert.deepEqual(await storedTokens(app), tokens);
  });
});

test("an account without a password changes its key after a fresh provider sign-in, which the key notice leads to", async (t) => {
  const providerEmail = `oidc.${randomBytes(4).toString("hex")}@example.com`;
  const world = await signInWorld(t, { providerEmail });
  const { home, env } = world;
  const browser = browserStub(home);
  const accountKey = async () =>
    (await (await fetch(`${world.backend.baseUrl}/api/v1/users/public-key/${encodeURIComponent(providerEmail)}`)).json())
      .publicKey;
  // The account's first key is another computer's: the provider sign-in made outside the program publishes it.
  const elsewhere = await browse(`${world.backend.baseUrl}/api/v1/auth/google?source=desktop&clientState=${randomBytes(24).toString("base64url")}`);
  const otherKey = randomBytes(32).toString("base64");
  const published = await fetch(`${world.backend.baseUrl}/api/v1/users/public-key`, {
    method: "POST",
    headers: { authorization: `Bearer ${elsewhere.url.searchParams.get("accessToken")}`, "content-type": "application/json" },
    body: JSON.stringify({ publicKey: otherKey }),
  });
  assert.equal(published.status, 200, await published.text());
  const signInThroughBrowser = async () => {
    const link = signInLink(await browse(await browser.next()));
    assert.equal((await secondStart(home, [link])).code, 0);
  };

  await withApp(t, { home, env: { ...env, ...browser.env } }, async (app) => {
    await click(app, button("Login with Google"));
    await signInThroughBrowser();
    await until(app, shows("Sections shared with you open on the computer whose key your account uses."), "the key notice");
    const hostKey = (await app.invoke("get_public_key")).value;

    // Six minutes on, on the same database and port: the sign-in is no longer fresh enough for a key change.
    await world.backend.stop();
    const { port, providerPort } = world.backend;
    world.backend = await startBackend({ dir: home.dir, port, providerPort, providerEmail, clockAhead: "+6m" });
    await click(app, button("Use this computer for shared sections"));
    const notice = '//*[@data-testid="account-key-notice"]';
    await until(app, shows("Sign in again with your provider, then change the account's key within five minutes."), "the request to sign in again");
    assert.equal(await accountKey(), otherKey, "nothing changed on the token alone");
    assert.equal(await app.session.execute(`return !document.querySelector('input[type=password]')`), true, "no password to ask for");
    console.log(`asked to sign in again: ${await app.screenshot("key-change-sign-in-again")}`);

    // The notice's own provider button: the sign-in comes back and the change goes ahead with it.
    await click(app, `${notice}${button("Login with Google")}`);
    await signInThroughBrowser();
    await until(app, 'return !document.querySelector("[data-testid=account-key-notice]")', "the notice to go");
    assert.equal(await accountKey(), hostKey);
    assert.equal(await app.session.execute("return location.pathname"), "/home");
    console.log(`after the change: ${await app.screenshot("key-change-done")}`);
  });
});

test("a feed offering 1.0.1 shows the update card; Remind me later hides it until the next document", async (t) => {
  const home = makeHome();
  const keys = makeFeed(home.dir);
  const unused = Buffer.from("not installed here");
  const { feed, env } = await startFeed(keys, { version: "1.0.1", release: () => unused, signature: () => keys.sign(unused) });
  t.after(async () => {
    await feed.close();
    home.remove();
  });
  await withApp(t, { home, env }, async (app) => {
    await until(app, shows("Update Available!"), "the update card");
    assert.equal(await app.session.execute(shows("Version 1.0.1 is ready to install")), true);
    await click(app, button("Remind me later"));
    await until(app, 'return !document.body.innerText.includes("Update Available!")', "the card to go");
    await app.session.navigate("orvanel-app://localhost/auth/register");
    await until(app, shows("Create your account"), "the next document");
    await until(app, shows("Update Available!"), "the card in the next document");
  });
});
