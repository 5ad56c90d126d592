// One account on two computers (two programs, each with its own home and keyring) and one backend. The first
// fills its profile and syncs it for sharing; its Settings then say that sections are on the server. The second
// signs in, turns cloud storage on and types a name: before anything is uploaded it is asked about the copies
// it cannot open, and keeping the server's copy uploads nothing and takes it back to local storage.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { test } from "node:test";

import { startBackend } from "./lib/backend.mjs";
import { button, click, clickUntil, makeHome, shows, until } from "./lib/harness.mjs";
import { logIn, PASSWORD, person, register, typeInto } from "./lib/people.mjs";

const HOME = "orvanel-app://localhost/home";
const QUESTION = "//div[@data-testid='cloud-question']";

async function openTab(app, tab, landmark) {
  await app.session.execute("localStorage.setItem('profile-tour-completed', 'true')");
  await app.session.navigate(`${HOME}?tab=${tab}`);
  await until(app, shows(landmark), `the ${tab} tab`);
}

async function openStorageCard(app) {
  await openTab(app, "settings", "Settings");
  // The account-key notice can appear over the page as it opens and move the button under the press.
  await clickUntil(app, button("Storage Mode"), shows("Current Mode:"), "the storage card");
  // The server's answer adds a line that moves the card's button: wait for it before any click.
  const answered = ["stored encrypted on the server (", "Data never uploaded anywhere", "Could not check the server"];
  await until(app, `return ${JSON.stringify(answered)}.some((t) => document.body.innerText.includes(t))`, "the server's answer");
}

// The account's newest copies as the backend lists them, asked outside both programs.
async function newestCopies(backend, email) {
  const post = (path, body) =>
    fetch(backend.baseUrl + path, {
      method: "POST",
      headers: { "Content-Type": "application/json", "x-native-client": "true" },
      body: JSON.stringify(body),
    });
  const { accessToken } = await (await post("/api/v1/auth/login", { email, password: PASSWORD })).json();
  const mine = await fetch(`${backend.baseUrl}/api/v1/sections/mine`, { headers: { Authorization: `Bearer ${accessToken}` } });
  assert.equal(mine.status, 200);
  const { sections } = await mine.json();
  return Object.fromEntries(sections.map((s) => [s.sectionName, `${s.id}@${s.version}`]));
}

test("a second computer is asked before it uploads over copies it cannot open, and can keep them", async (t) => {
  const home = makeHome();
  const backend = await startBackend({ dir: home.dir });
  t.after(async () => {
    await backend.stop();
    home.remove();
  });
  const email = `ada.${randomBytes(4).toString("hex")}@example.com`;
  const a = await person(t, backend, "first", email);
  const a2 = await person(t, backend, "second", email);
  try {
    await register(a);
    // The first computer fills its profile and syncs it for sharing, still in local mode.
    const saved = await a.app.run(`await window.__orvanelE2E.bridge.saveProfileData(arguments[0]); return true;`, {
      "personal.fullName": "Ada Lovelace",
      "assets.bank.count": "1",
      "assets.bank.0.bankName": "First Bank",
      "healthcare.doctorName": "Dr. Who",
      _lastModified: Date.now(),
    });
    assert.equal(saved.ok, true, saved.error);
    await openTab(a.app, "sharing-access", "Share Your Information Profile");
    await click(a.app, button("Sync Profile to Sections"));
    await until(a.app, shows("Profile synced successfully!"), "the sync");
    const ofA = await newestCopies(backend, email);
    const names = Object.keys(ofA).sort();
    assert.deepEqual(names, ["assets", "healthcare", "personal_information"]);

    // Its Settings tell that the sections are on the server, and claim nothing about never uploading.
    await openStorageCard(a.app);
    await until(a.app, shows("Sections of your profile are stored encrypted on the server (3)"), "the server's count");
    assert.equal(await a.app.session.execute(shows("Current Mode: Local Storage Only")), true);
    assert.equal(await a.app.session.execute(shows("Data never uploaded anywhere")), false);
    await a.app.screenshot("cloud-copy-settings-after-sharing-sync");

    // The second computer signs in, turns cloud storage on and types a name.
    await logIn(a2);
    await openStorageCard(a2.app);
    await clickUntil(a2.app, button("Change Storage Mode"), shows("Choose Your Storage Mode"), "the storage dialog");
    const cloudCard = "//div[@role='dialog']//button[contains(., 'Cloud Storage (Recommended)')]";
    await clickUntil(a2.app, cloudCard, shows("Enable Cloud Storage"), "the cloud card chosen");
    await clickUntil(a2.app, button("Enable Cloud Storage"), shows("Current Mode: Cloud Storage"), "cloud mode on the second computer");
    await openTab(a2.app, "information-profile", "Personal Information");
    // The editor's conflict check runs 2 s after it opens and finds no local profile here; the person types
    // after it, as one who finds an empty editor does.
    await new Promise((r) => setTimeout(r, 3000));
    assert.equal(await a2.app.session.execute(shows("Sync Conflict")), false);
    await typeInto(a2.app, "//input[@name='personal.fullName']", "Ada");

    // The autosave's sync asks first; nothing has gone up while the question is open.
    await until(a2.app, `return !!document.evaluate(${JSON.stringify(QUESTION)}, document, null, 9, null).singleNodeValue`, "the question", 30000);
    const text = await a2.app.session.execute(
      `return document.evaluate(${JSON.stringify(QUESTION)}, document, null, 9, null).singleNodeValue.innerText`,
    );
    assert.match(text, /Replace the server's copy\?/);
    assert.match(
      text,
      /Some sections on the server cannot be opened on this computer \(they were saved from another computer, or this computer's keys were lost\): /,
    );
    for (const label of ["Personal Information", "Assets", "Healthcare"]) assert.match(text, new RegExp(label));
    assert.deepEqual(await newestCopies(backend, email), ofA);
    await a2.app.screenshot("cloud-copy-question");

    await click(a2.app, `${QUESTION}//button[normalize-space()="Keep the server's copy"]`);
    await until(a2.app, `return !document.querySelector("[data-testid=cloud-question]")`, "the question to close");
    assert.equal(await a2.app.session.execute("return localStorage.getItem('orv_storage_mode')"), "local");
    // A later edit stays local: the backend's newest copies are still the first computer's.
    await typeInto(a2.app, "//input[@name='personal.fullName']", "Ada L");
    await new Promise((r) => setTimeout(r, 7000));
    assert.deepEqual(await newestCopies(backend, email), ofA);
    await openStorageCard(a2.app);
    await until(a2.app, shows("Current Mode: Local Storage Only"), "local mode on the second computer");
  } catch (e) {
    for (const p of [a, a2]) {
      try {
        e.message += `\n(screenshot: ${await p.app.screenshot(`failed-cloud-copy-${p.name}`)})`;
      } catch {
        // no window to take it from
      }
      p.app.explain(e);
    }
    throw e;
  }
});
