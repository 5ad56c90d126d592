// Two people, two programs, each with its own home and keyring, and the real backend: the suggester proposes a
// new bank name in the shared Assets form; the owner sees old and new side by side, accepts, and finds it in the
// stored profile after a restart, while the suggester's next opening shows it. A second proposal dismissed
// leaves the owner's data as it was. Then a share across the owner's syncs, a revoke and a recipient's new key.
import assert from "node:assert/strict";
import { generateKeyPairSync } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { startBackend } from "./lib/backend.mjs";
import { button, click, clickUntil, makeHome, shows, until } from "./lib/harness.mjs";
import { logIn, PASSWORD, person, register, typeInto } from "./lib/people.mjs";

const toastShown = (text) =>
  `return [...document.querySelectorAll("[data-sonner-toast]")].some((e) => e.innerText.includes(${JSON.stringify(text)}))`;
const BANK = "assets.bank.0.bankName";
const bankField = `//div[@role='dialog']//input[@name=${JSON.stringify(BANK)}]`;
const SHARING = "orvanel-app://localhost/home?tab=sharing-access";

async function openSharing(app) {
  await app.session.navigate(SHARING);
  await until(app, shows("Share Your Information Profile"), "the sharing tab");
  await until(app, "return !document.body.innerText.includes('Loading...')", "the sharing lists");
}

const storedProfile = async (app) => JSON.parse((await app.invoke("load_profile_data")).value);

// The recipient opens the owner's shared Assets form; answers the bank name it shows once filled.
async function openSharedAssets(b, owner) {
  const { app } = b;
  await openSharing(app);
  await click(app, `//button[contains(., ${JSON.stringify(`${owner.email}'s Information Profile`)})]`);
  await click(app, "//div[span[normalize-space()='assets']]//button[normalize-space()='View']");
  return until(
    app,
    `const f = document.querySelector('[role=dialog] input[name="${BANK}"]'); return f && f.value !== "" && f.value;`,
    "the shared form filled",
  );
}

// The suggester opens the shared Assets form, puts `name` in the bank's name and submits.
async function suggestBankName(b, owner, name) {
  const { app } = b;
  await openSharedAssets(b, owner);
  await typeInto(app, bankField, name);
  // A press that lands while the typed name re-renders the form is lost (the full suite saw the dialog still open
  // with its button unchanged); once taken, the button says "Saving..." until the dialog closes, so one
  // suggestion is sent.
  const taken = `return ![...document.querySelectorAll("[role=dialog] button")].some((b) => b.innerText.trim() === "Submit Suggestion")`;
  await clickUntil(app, button("Submit Suggestion"), taken, "the suggestion sent");
  await until(app, toastShown("Suggestion submitted! The owner will review it."), "the suggester's toast");
}

// The owner shares Assets with `b` as suggester; `keyChanged`: the "Security key changed" question comes first.
async function shareAssets(a, b, { keyChanged = false } = {}) {
  await clickUntil(a.app, button("Share Profile Sections"), shows("Recipient Email"), "the share dialog");
  // The name part with its random tail is enough to find the one user.
  await typeInto(a.app, "//input[@id='recipient-email']", b.email.split("@")[0]);
  await clickUntil(a.app, "//*[@role='option']//button", shows(`User selected: ${b.email}`), "the chosen recipient");
  await clickUntil(a.app, "//button[@role='radio' and @value='suggester']", shows("Suggesters can propose edits"), "the role");
  await clickUntil(a.app, "//button[@role='checkbox' and @aria-label='Assets']", shows("1 of 1 sections selected"), "Assets chosen");
  await click(a.app, button("Share Sections"));
  if (keyChanged) {
    await until(a.app, shows("Security key changed"), "the key question");
    await a.app.screenshot("shares-key-changed-question");
    await click(a.app, button("Trust the new key"));
  }
  await until(a.app, shows("Sections Shared Successfully!"), "the share");
}

// The owner's sharing tab after a refresh; opens the one Assets row's review.
async function openReview(a) {
  await openSharing(a.app);
  await until(a.app, shows("Suggestions (1)"), "the owner's suggestions row");
  await click(a.app, button("Suggestions (1)"));
  await until(a.app, shows("Suggestions for Assets"), "the review dialog");
}

const changeRows = (app) =>
  app.session.execute(
    "return [...document.querySelectorAll('[data-testid=suggested-change]')].map((r) => [...r.cells].map((c) => c.innerText.trim()))",
  );

// Runs `story` with the people it starts; a failure keeps each one's window and last output.
async function withPeople(t, story) {
  const people = [];
  try {
    await story(t, people);
  } catch (e) {
    for (const p of people) {
      try {
        e.message += `\n(screenshot: ${await p.app.screenshot(`failed-suggestions-${p.name}`)})`;
      } catch {
        // no window to take it from
      }
      p.app.explain(e);
    }
    throw e;
  }
}

test("a suggestion travels from the suggester's program to the owner's, is reviewed, accepted and kept", (t) =>
  withPeople(t, story));

// The backend and two registered people, `owner` and `suggester`: the owner's profile holds one bank ("Old
// Bank"); syncing makes the sections, and Assets goes to the suggester.
async function ownerAndSuggester(t, people, owner, suggester) {
  const home = makeHome();
  const backend = await startBackend({ dir: home.dir });
  t.after(async () => {
    await backend.stop();
    home.remove();
  });
  const a = await person(t, backend, owner);
  const b = await person(t, backend, suggester);
  people.push(a, b);
  await register(a);
  await register(b);
  const saved = await a.app.run(
    `await window.__orvanelE2E.bridge.saveProfileData(arguments[0]); return true;`,
    { "assets.bank.count": "1", [BANK]: "Old Bank", _lastModified: Date.now() },
  );
  assert.equal(saved.ok, true, saved.error);
  await openSharing(a.app);
  await click(a.app, button("Sync Profile to Sections"));
  await until(a.app, shows("Profile synced successfully!"), "the sync");
  await shareAssets(a, b);
  return [a, b];
}

async function story(t, people) {
  const [a, b] = await ownerAndSuggester(t, people, "olive", "bea");

  await suggestBankName(b, a, "New Bank");

  await openReview(a);
  await until(a.app, "return document.querySelectorAll('[data-testid=suggested-change]').length > 0", "the changes");
  assert.deepEqual(await changeRows(a.app), [["", "Bank Name", "Old Bank", "New Bank"]]);
  assert.equal(await a.app.session.execute(shows(b.email)), true);
  await a.app.screenshot("suggestions-review");
  await click(a.app, button("Accept"));
  await until(a.app, toastShown("Suggestion accepted"), "the accepted toast");
  await until(a.app, "return !document.querySelector('[role=dialog]')", "the dialog to close");
  assert.equal((await storedProfile(a.app))[BANK], "New Bank");

  // A second proposal, dismissed: nothing of it reaches the owner.
  await suggestBankName(b, a, "Other Bank");
  await openReview(a);
  await until(a.app, "return document.querySelectorAll('[data-testid=suggested-change]').length > 0", "the changes");
  assert.deepEqual(await changeRows(a.app), [["", "Bank Name", "New Bank", "Other Bank"]]);
  await click(a.app, button("Dismiss"));
  await until(a.app, toastShown("Suggestion dismissed"), "the dismissed toast");
  await until(a.app, "return !document.body.innerText.includes('Suggestions (')", "the row to go");

  // After a restart the owner's profile still holds the accepted name.
  await a.app.stop();
  await a.start();
  const after = await storedProfile(a.app);
  assert.equal(after[BANK], "New Bank");
  assert.equal(after["assets.bank.count"], "1");

  // The suggester's next opening reads the accepted version.
  await openSharing(b.app);
  await click(b.app, `//button[contains(., ${JSON.stringify(`${a.email}'s Information Profile`)})]`);
  await click(b.app, "//div[span[normalize-space()='assets']]//button[normalize-space()='View']");
  await until(b.app, `return document.querySelector('[role=dialog] input[name="${BANK}"]')?.value === "New Bank"`, "the accepted name at the suggester");
  await b.app.screenshot("suggestions-suggester-sees-accepted");
}

// In the page of `p`: a backend call through the program's own client, its JSON answer.
async function api(p, path) {
  const r = await p.app.run(
    `const a = await window.__orvanelE2E.apiClient.request(arguments[0]); return { status: a.status, body: await a.text() };`,
    path,
  );
  assert.equal(r.ok, true, r.error);
  assert.equal(r.value.status, 200, r.value.body);
  return JSON.parse(r.value.body);
}

const assetsOf = async (a) => (await api(a, "/api/v1/sections/mine")).sections.find((s) => s.sectionName === "assets");

// The owner stores `bank` as the bank's name and syncs from the sharing tab; answers the Assets version after.
async function editAndSync(a, bank) {
  const before = (await assetsOf(a)).version;
  const profile = { ...(await storedProfile(a.app)), [BANK]: bank, _lastModified: Date.now() };
  const saved = await a.app.run(`await window.__orvanelE2E.bridge.saveProfileData(arguments[0]); return true;`, profile);
  assert.equal(saved.ok, true, saved.error);
  await openSharing(a.app);
  await click(a.app, button("Re-sync Profile"));
  await until(a.app, shows("Profile synced successfully!"), "the sync");
  const after = await assetsOf(a);
  assert.equal(after.version, before + 1);
  return after;
}

test("a share follows the owner's syncs, a revoke retires its key, and a new key of the recipient is asked about", (t) =>
  withPeople(t, async (t, people) => {
    const [a, b] = await ownerAndSuggester(t, people, "owen", "bess");
    const first = await assetsOf(a);

    // Two syncs later the recipient reads the owner's latest copy, of the same section.
    await editAndSync(a, "Renamed Bank");
    const latest = await editAndSync(a, "Second Rename Bank");
    assert.equal(latest.id, first.id);
    assert.equal(await openSharedAssets(b, a), "Second Rename Bank");
    await b.app.screenshot("shares-recipient-reads-latest");

    // A suggestion on it reaches the owner's tab, and accepting it lands in the owner's profile for good.
    await typeInto(b.app, bankField, "Suggested Bank");
    const taken = `return ![...document.querySelectorAll("[role=dialog] button")].some((b) => b.innerText.trim() === "Submit Suggestion")`;
    await clickUntil(b.app, button("Submit Suggestion"), taken, "the suggestion sent");
    await until(b.app, toastShown("Suggestion submitted! The owner will review it."), "the suggester's toast");
    await openReview(a);
    await until(a.app, "return document.querySelectorAll('[data-testid=suggested-change]').length > 0", "the changes");
    assert.deepEqual(await changeRows(a.app), [["", "Bank Name", "Second Rename Bank", "Suggested Bank"]]);
    await click(a.app, button("Accept"));
    await until(a.app, toastShown("Suggestion accepted"), "the accepted toast");
    await a.app.stop();
    await a.start();
    assert.equal((await storedProfile(a.app))[BANK], "Suggested Bank");

    // The recipient's wrapped key opens the copy they hold now; after a revoke and the owner's next sync it
    // opens nothing of the owner's newest copy.
    const held = (await api(b, "/api/v1/sections/shared")).sections.find((s) => s.sectionName === "assets");
    const ownerKey = (await a.app.invoke("get_public_key")).value;
    const open = (section) =>
      b.app.invoke("decrypt_shared_section", {
        encryptedData: section.encryptedData,
        nonce: section.nonce,
        encryptedDek: held.encryptedDek,
        ownerPublicKey: ownerKey,
      });
    assert.equal((await open(await api(b, `/api/v1/sections/${held.sectionId}`))).ok, true);
    // The recipient is typing in the form when the share is revoked: the refused suggestion says so beside
    // the form, which still holds what was typed.
    await openSharedAssets(b, a);
    await typeInto(b.app, bankField, "Unsent Bank");
    await openSharing(a.app);
    await click(a.app, "//div[@data-testid='share-row'][span[normalize-space()='assets']]//button[normalize-space()='Revoke']");
    await until(a.app, shows("Revoked"), "the revoke");
    await click(b.app, button("Submit Suggestion"));
    await until(b.app, `return document.querySelector("[role=dialog] [role=alert]")?.innerText.includes("Failed to submit suggestion")`, "the refusal");
    const typed = `const f = document.querySelector('[role=dialog] input[name="${BANK}"]'); f.scrollIntoView(); return f.value`;
    assert.equal(await b.app.session.execute(typed), "Unsent Bank");
    await b.app.screenshot("shares-refused-suggestion-kept");
    assert.equal((await assetsOf(a)).newKeyNeeded, true);
    await editAndSync(a, "After Revoke Bank");
    const newest = await api(a, `/api/v1/sections/${first.id}`);
    assert.equal((await open(newest)).ok, false);
    assert.deepEqual((await api(b, "/api/v1/sections/shared")).sections, []);

    // The recipient's key files are lost: signing in again, they make this computer the account's.
    await b.app.stop();
    const keys = path.join(b.home.env.XDG_DATA_HOME, "Orvanel", "data", "keys");
    assert.ok(fs.existsSync(path.join(keys, "public_key.bin")));
    fs.rmSync(keys, { recursive: true, force: true });
    await b.start();
    // The test hooks load a moment after the page itself.
    await until(b.app, "return !!window.__orvanelE2E", "the test hooks");
    const loggedOut = await b.app.run(`await window.__orvanelE2E.apiClient.logout(); return true;`);
    assert.equal(loggedOut.ok, true, loggedOut.error);
    await b.app.session.navigate("orvanel-app://localhost/");
    await logIn(b);
    await until(b.app, shows("Sections shared with you open on the computer whose key your account uses."), "the key notice");
    await b.app.screenshot("shares-key-notice");
    // A token alone does not replace the key: the change is confirmed with the account's password.
    await typeInto(b.app, "//input[@aria-label=\"Your account's password\"]", PASSWORD);
    await click(b.app, button("Use this computer for shared sections"));
    await until(b.app, "return !document.querySelector('[data-testid=account-key-notice]')", "the notice to go");
    const events = (await api(b, "/api/v1/activity")).activities.map((e) => e.eventType);
    assert.ok(events.includes("public_key_change"), events.join(", "));

    // The owner is asked before sharing to the new key, and the recipient opens what is shared after.
    await openSharing(a.app);
    await shareAssets(a, b, { keyChanged: true });
    assert.equal(await openSharedAssets(b, a), "After Revoke Bank");
    await b.app.screenshot("shares-new-key-opens");
  }));

// The person whose program `p` runs: their session's access token, from the program's credential store.
async function accessTokenOf(p) {
  const stored = await p.app.invoke("get_credential", { service: "Orvanel:ov_access_token", account: "default_user" });
  assert.equal(stored.ok, true, stored.error);
  return stored.value;
}

test("on a computer that pinned no key, a recipient's announced new key is asked about before the sync or a share seals to it", (t) =>
  withPeople(t, async (t, people) => {
    const [a, b] = await ownerAndSuggester(t, people, "nora", "nick");
    // The recipient sets up again elsewhere: a new key, published with the password. The owner's account is told.
    const spki = generateKeyPairSync("ed25519").publicKey.export({ format: "der", type: "spki" });
    const newKey = spki.subarray(-32).toString("base64");
    const published = await fetch(`${b.env.ORVANEL_TEST_BACKEND_BASE_URL}/api/v1/users/public-key`, {
      method: "POST",
      headers: { authorization: `Bearer ${await accessTokenOf(b)}`, "content-type": "application/json" },
      body: JSON.stringify({ publicKey: newKey, password: PASSWORD }),
    });
    assert.equal(published.status, 200, await published.text());

    // The owner's second computer: no key pinned for the recipient, no section key kept.
    const laptop = await person(t, { baseUrl: a.env.ORVANEL_TEST_BACKEND_BASE_URL }, "nora-laptop", a.email);
    people.push(laptop);
    await logIn(laptop);
    const saved = await laptop.app.run(
      `await window.__orvanelE2E.bridge.saveProfileData(arguments[0]); return true;`,
      { "assets.bank.count": "1", [BANK]: "Laptop Bank", "personal.fullName": "Nora", _lastModified: Date.now() },
    );
    assert.equal(saved.ok, true, saved.error);
    const question = `The security key of ${b.email} has changed since you shared with them.`;

    // The sync re-keys the shared Assets: it asks, and Cancel leaves Assets unsent and says why.
    await openSharing(laptop.app);
    await click(laptop.app, button("Re-sync Profile"));
    await click(laptop.app, button("Replace with this computer's profile"));
    await until(laptop.app, shows(question), "the sync's key question");
    await laptop.app.screenshot("announced-key-sync-question");
    await click(laptop.app, button("Cancel"));
    await until(laptop.app, shows(`The new security key of ${b.email} was not accepted`), "the sync's failure");
    const wrapped = async () => (await api(b, "/api/v1/sections/shared")).sections.map((s) => s.encryptedDek);
    const before = await wrapped();

    // The share dialog asks the same before wrapping Personal Information for the new key.
    const sharePersonal = async () => {
      await clickUntil(laptop.app, button("Share Profile Sections"), shows("Recipient Email"), "the share dialog");
      await typeInto(laptop.app, "//input[@id='recipient-email']", b.email.split("@")[0]);
      await clickUntil(laptop.app, "//*[@role='option']//button", shows(`User selected: ${b.email}`), "the chosen recipient");
      await clickUntil(laptop.app, "//button[@role='checkbox' and @aria-label='Personal Information']", shows("1 of 2 sections selected"), "Personal Information chosen");
      await click(laptop.app, button("Share Sections"));
      await until(laptop.app, shows(question), "the dialog's key question");
    };
    await sharePersonal();
    await laptop.app.screenshot("announced-key-share-question");
    await click(laptop.app, `//div[@role='dialog'][.//*[normalize-space()='Security key changed']]${button("Cancel")}`);
    await until(laptop.app, `return !document.body.innerText.includes(${JSON.stringify(question)})`, "the question to go");
    assert.deepEqual(await wrapped(), before, "nothing was shared to the new key");
    await click(laptop.app, button("Share Sections"));
    await click(laptop.app, button("Trust the new key"));
    await until(laptop.app, shows("Sections Shared Successfully!"), "the share");

    // Trusted now: the next sync re-keys Assets for the new key without asking.
    await until(laptop.app, "return !document.querySelector('[role=dialog]')", "the dialog to close");
    await click(laptop.app, button("Re-sync Profile"));
    await click(laptop.app, button("Replace with this computer's profile"));
    await until(laptop.app, shows("Profile synced successfully!"), "the sync");
    assert.equal(await laptop.app.session.execute(shows("Security key changed")), false);
    assert.equal((await wrapped()).length, 2);
  }));
