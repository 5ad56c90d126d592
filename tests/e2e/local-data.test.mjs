// This computer's data belongs to one account, through the real window, host, store, keyring and backend:
// deleting the account deletes it here too, so that the next person starts with nothing of the first and
// with keys of their own; and another account's sign-in is shown whose the data is, never the data itself.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { randomBytes } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";

import { startBackend } from "./lib/backend.mjs";
import { button, click, makeHome, shows, until, withApp } from "./lib/harness.mjs";
import { startKeyring } from "./lib/keyring.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const field = (id) => `//input[@id=${JSON.stringify(id)}]`;
const FOREIGN = (email) => `This computer's Orvanel data belongs to ${email}. Sign in with that account to use it.`;

async function world(t) {
  const home = makeHome();
  const keyring = await startKeyring(home);
  const backend = await startBackend({ dir: home.dir });
  t.after(async () => {
    await backend.stop();
    keyring.stop();
    home.remove();
  });
  const env = { ...keyring.env, ORVANEL_TEST_BACKEND_BASE_URL: backend.baseUrl };
  return { home, backend, keyring, env, dataDir: path.join(home.env.XDG_DATA_HOME, "Orvanel", "data") };
}

const person = (name) => ({ name, email: `${name}.${randomBytes(4).toString("hex")}@example.com`, password: "correct horse 1" });

// An account made on another computer: it has never signed in here.
async function signUpElsewhere(w, p) {
  const signedUp = await fetch(`${w.backend.baseUrl}/api/v1/auth/register`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email: p.email, password: p.password, publicKey: randomBytes(32).toString("base64"), firstName: p.name, lastName: "B" }),
  });
  assert.equal(signedUp.status, 201);
}

async function fill(app, values) {
  for (const [id, text] of Object.entries(values)) {
    const input = await app.session.find(field(id));
    await app.session.clear(input);
    await app.session.type(input, text);
  }
}

async function register(app, p) {
  await app.session.navigate("orvanel-app://localhost/auth/register");
  await until(app, shows("Create your account"), `${p.name}'s registration card`, 60000);
  await click(app, button("Sign up with Email"));
  await fill(app, { firstName: p.name, lastName: "Tester", email: p.email, password: p.password, confirmPassword: p.password });
  await click(app, button("Create account"));
  await until(app, 'return location.pathname === "/home"', `${p.name} at /home`, 60000);
}

async function logIn(app, p) {
  await app.session.navigate("orvanel-app://localhost/");
  await until(app, shows("Welcome back"), "the login card", 60000);
  await click(app, button("Login with Email"));
  await fill(app, { email: p.email, password: p.password });
  await click(app, button("Login"));
}

// Types `name` into the editor's full name, as a person would, and waits for the autosave to store it.
async function typeFullName(app, name) {
  await app.session.execute("localStorage.setItem('profile-tour-completed', 'true'); return true;");
  await app.session.navigate("orvanel-app://localhost/home?tab=information-profile");
  // The editor's first render may still be covered for a moment (its tour, a dialog's exit): typing is tried
  // again until the field takes it.
  for (const end = Date.now() + 60000; ; ) {
    try {
      const input = await app.session.find("//input[@name='personal.fullName']");
      await app.session.clear(input);
      await app.session.type(input, name);
      break;
    } catch (e) {
      if (Date.now() > end) throw e;
      await sleep(500);
    }
  }
  await until(
    app,
    `return window.__ORVANEL__.core.invoke("load_profile_data").then((t) => JSON.parse(t || "{}")["personal.fullName"] === ${JSON.stringify(name)});`,
    "the autosave",
    60000,
  );
}

// The program's items in the test's own keyring, found by the schema every one of them carries.
async function keyringItems(env) {
  const { stdout } = await promisify(execFile)(
    "gdbus",
    ["call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
     "--method", "org.freedesktop.Secret.Service.SearchItems", "{'xdg:schema': 'com.orvanel.app.Credential'}"],
    { env: { ...process.env, ...env } },
  );
  return stdout.match(/'\/org\/freedesktop\/secrets\/collection\/[^']+'/g) ?? [];
}

const filesBelow = (dir) => (fs.existsSync(dir) ? fs.readdirSync(dir, { recursive: true, withFileTypes: true })
  .filter((e) => !e.isDirectory()).map((e) => path.join(e.parentPath ?? e.path, e.name)) : []);

const storedProfile = async (app) => {
  const answer = await app.invoke("load_profile_data");
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return JSON.parse(answer.value || "{}");
};

test("deleting the account deletes this computer's data of it; the next sign-up starts empty under keys of its own", async (t) => {
  const w = await world(t);
  const ada = person("ada");
  const bob = person("bob");
  await withApp(t, { home: w.home, env: w.env }, async (app) => {
    await register(app, ada);
    await typeFullName(app, "Ada Lovelace");
    const upload = await app.invoke("save_upload", { args: [[37, 80, 68, 70], "deed.pdf", "document", "application/pdf", null] });
    assert.equal(upload.ok, true, JSON.stringify(upload));
    for (const command of ["export_profile_csv_cmd", "export_profile_pdf_cmd", "maybe_snapshot_profile_cmd"]) {
      const answer = await app.invoke(command, command.startsWith("maybe") ? { stableDays: 0 } : {});
      assert.equal(answer.ok, true, `${command}: ${JSON.stringify(answer)}`);
    }
    // What the pages keep: a section's key from a cloud copy, a pinned peer key, the PIN, the lock, a setting.
    await app.session.execute(`
      localStorage.setItem("section_dek_s1", '{"k":"kept"}');
      localStorage.setItem("app-lock-pin", "pbkdf2-sha256$1$AAAAAAAAAAAAAAAAAAAAAA==$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
      localStorage.setItem("app-lock-pin-failures", '{"count":2,"until":0}');
      return true;`);
    const before = filesBelow(w.dataDir).map((f) => path.relative(w.dataDir, f));
    for (const part of ["database/user_data.db", "uploads/documents/", "exports/information_profile.csv",
                        "exports/information_profile.pdf", "keys/encrypted_private_key.bin"]) {
      assert.ok(before.some((f) => f.startsWith(part)), `${part} in ${before}`);
    }
    assert.ok((await keyringItems(w.keyring.env)).length >= 3, "keys and tokens in the keyring");

    await app.session.navigate("orvanel-app://localhost/home?tab=settings");
    await click(app, button("Data & Backup"));
    await click(app, button("Delete Account"));
    await app.session.type(await app.session.find("//input[@id='confirmation']"), "DELETE MY ACCOUNT");
    await click(app, button("Delete Account Permanently"));
    await until(app, `return location.pathname === "/" && document.body.innerText.includes("Welcome back")`, "the sign-in page", 60000);
    await app.screenshot("local-data-after-account-deletion");

    assert.deepEqual(filesBelow(w.dataDir), [], "no database, upload, snapshot, export or key file is left");
    assert.deepEqual(await keyringItems(w.keyring.env), [], "none of the program's keyring items is left");
    const kept = await app.session.execute("return Object.keys(localStorage)");
    assert.deepEqual(kept.filter((k) => k.startsWith("section_dek_") || k.startsWith("app-lock")), [], `left: ${kept}`);

    // Someone else, without a restart.
    await register(app, bob);
    assert.ok(!JSON.stringify(await storedProfile(app)).includes("Ada"), "nothing of the first account");
    assert.deepEqual((await app.invoke("list_files_cmd", { folderId: null, limit: null })).value, []);
    await typeFullName(app, "Bob Builder");
    assert.equal(await app.close(), 0);
  });

  await withApp(t, { home: w.home, env: w.env }, async (app) => {
    await app.session.navigate("orvanel-app://localhost/home?tab=information-profile");
    await until(app, "return document.querySelector('[name=\"personal.fullName\"]')?.value === 'Bob Builder'", "Bob's profile after the restart", 60000);
    await until(app, shows(bob.email), "Bob signed in");
    const profile = await storedProfile(app);
    assert.equal(profile["personal.fullName"], "Bob Builder");
    assert.ok(!JSON.stringify(profile).includes("Ada"), "nothing of the first account");
    assert.deepEqual((await app.invoke("list_files_cmd", { folderId: null, limit: null })).value, []);
    await app.screenshot("local-data-next-account-after-restart");
  });
});

test("another account's sign-in is told whose this computer's data is and never sees it, until it removes the data", async (t) => {
  const w = await world(t);
  const ada = person("ada");
  const bob = person("bob");
  await signUpElsewhere(w, bob);

  await withApp(t, { home: w.home, env: w.env }, async (app) => {
    await register(app, ada);
    await typeFullName(app, "Ada Lovelace");
    assert.equal((await app.run("await window.__orvanelE2E.apiClient.logout(); return true;")).ok, true);

    await logIn(app, bob);
    await until(app, shows(FOREIGN(ada.email)), "the message whose the data is", 60000);
    for (const label of ["Sign out", "Remove this computer's Orvanel data"]) {
      const found = await app.session.execute(
        "return !!document.evaluate(arguments[0], document, null, 9, null).singleNodeValue",
        button(label),
      );
      assert.equal(found, true, label);
    }
    await app.screenshot("local-data-belongs-to-another-account");
    const text = await app.session.execute("return document.body.innerText");
    assert.ok(!text.includes("Ada Lovelace"), "nothing of Ada's profile on screen");
    // Nothing of it can be read or exported while Bob is signed in, and nothing reached Bob's cloud sections.
    for (const command of ["load_profile_data", "export_profile_csv_cmd", "list_files_cmd"]) {
      const answer = await app.invoke(command, command === "list_files_cmd" ? { folderId: null, limit: null } : {});
      assert.equal(answer.ok, false, `${command} answered ${JSON.stringify(answer)}`);
    }
    const sections = await app.run(`const r = await window.__orvanelE2E.apiClient.request("/api/v1/sections/mine"); return [r.status, await r.text()];`);
    assert.equal(sections.ok, true, JSON.stringify(sections));
    assert.equal(sections.value[0], 200);
    assert.ok(!sections.value[1].includes("personal"), `Bob's sections: ${sections.value[1]}`);
    // Going to /home changes nothing.
    await app.session.navigate("orvanel-app://localhost/home?tab=information-profile");
    await until(app, shows(FOREIGN(ada.email)), "the message on /home", 60000);
    assert.equal(await app.session.execute("return !!document.querySelector('[name=\"personal.fullName\"]')"), false);

    await click(app, button("Remove this computer's Orvanel data"));
    await app.session.type(await app.session.find("//input[@id='remove-confirmation']"), "REMOVE ORVANEL DATA");
    await click(app, button("Remove this computer's Orvanel data"));
    await until(app, `return location.pathname === "/home" && document.body.innerText.includes(${JSON.stringify(bob.email)})`, "Bob at home", 60000);
    await app.screenshot("local-data-removed-bob-at-home");
    await app.session.navigate("orvanel-app://localhost/home?tab=information-profile");
    await until(app, "return document.querySelector('[name=\"personal.fullName\"]') !== null", "Bob's own, empty profile", 60000);
    await sleep(500);
    assert.equal(await app.session.execute("return document.querySelector('[name=\"personal.fullName\"]').value"), "");
    assert.ok(!JSON.stringify(await storedProfile(app)).includes("Ada"), "nothing of Ada's profile");
    await until(app, shows(bob.email), "Bob still signed in");
    await app.screenshot("local-data-removed-bob-starts-empty");
  });
});

test("an account refused here stays refused at the next start, also as a guest with the backend out of reach", async (t) => {
  const w = await world(t);
  const ada = person("ada");
  const bob = person("bob");
  await signUpElsewhere(w, bob);

  await withApp(t, { home: w.home, env: w.env }, async (app) => {
    await register(app, ada);
    await typeFullName(app, "Ada Lovelace");
    const upload = await app.invoke("save_upload", { args: [[37, 80, 68, 70], "ada-deed.pdf", "document", "application/pdf", null] });
    assert.equal(upload.ok, true, JSON.stringify(upload));
    assert.equal((await app.run("await window.__orvanelE2E.apiClient.logout(); return true;")).ok, true);
    await logIn(app, bob);
    await until(app, shows(FOREIGN(ada.email)), "the message whose the data is", 60000);
    assert.equal(await app.close(), 0);
  });

  // Bob's session is still stored; the backend cannot confirm it.
  await w.backend.stop();
  await withApp(t, { home: w.home, env: w.env }, async (app) => {
    await app.session.navigate("orvanel-app://localhost/home?tab=information-profile");
    await until(app, 'return location.pathname === "/home" && document.body.innerText.includes("Guest")', "the guest's home screen", 60000);
    await sleep(2000);
    await app.screenshot("local-data-refused-guest-profile");
    let text = await app.session.execute("return document.body.innerText");
    assert.ok(!text.includes("Ada Lovelace"), "nothing of Ada's profile on screen");
    const shown = await app.session.execute("return [...document.querySelectorAll('input')].map((i) => i.value).join('|')");
    assert.ok(!shown.includes("Ada"), `fields: ${shown}`);
    await app.session.navigate("orvanel-app://localhost/home?tab=documents");
    await until(app, 'return document.body.innerText.includes("Guest")', "the guest's documents tab", 60000);
    await sleep(2000);
    await app.screenshot("local-data-refused-guest-documents");
    text = await app.session.execute("return document.body.innerText");
    assert.ok(!text.includes("ada-deed.pdf"), "none of Ada's documents on screen");
    for (const command of ["load_profile_data", "list_files_cmd", "export_profile_csv_cmd"]) {
      const answer = await app.invoke(command, command === "list_files_cmd" ? { folderId: null, limit: null } : {});
      assert.equal(answer.ok, false, `${command} answered ${JSON.stringify(answer)}`);
    }
  });
});
