// Two people, two programs, each with its own home and keyring, and the real backend: the suggester proposes a
// new bank name in the shared Assets form; the owner sees old and new side by side, accepts, and finds it in the
// stored profile after a restart, while the suggester's next opening shows it. A second proposal dismissed
// leaves the owner's data as it was.
import assert from "node:assert/strict";
import { test } from "node:test";

import { startBackend } from "./lib/backend.mjs";
import { button, click, clickUntil, makeHome, shows, until } from "./lib/harness.mjs";
import { person, register, typeInto } from "./lib/people.mjs";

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

// The suggester opens the shared Assets form, puts `name` in the bank's name and submits.
async function suggestBankName(b, owner, name) {
  const { app } = b;
  await openSharing(app);
  await click(app, `//button[contains(., ${JSON.stringify(`${owner.email}'s Information Profile`)})]`);
  await click(app, "//div[span[normalize-space()='assets']]//button[normalize-space()='View']");
  await until(
    app,
    `const f = document.querySelector('[role=dialog] input[name="${BANK}"]'); return f && f.value !== "" && f.value;`,
    "the shared form filled",
  );
  await typeInto(app, bankField, name);
  // A press that lands while the typed name re-renders the form is lost (the full suite saw the dialog still open
  // with its button unchanged); once taken, the button says "Saving..." until the dialog closes, so one
  // suggestion is sent.
  const taken = `return ![...document.querySelectorAll("[role=dialog] button")].some((b) => b.innerText.trim() === "Submit Suggestion")`;
  await clickUntil(app, button("Submit Suggestion"), taken, "the suggestion sent");
  await until(app, toastShown("Suggestion submitted! The owner will review it."), "the suggester's toast");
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

test("a suggestion travels from the suggester's program to the owner's, is reviewed, accepted and kept", async (t) => {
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
});

async function story(t, people) {
  const home = makeHome();
  const backend = await startBackend({ dir: home.dir });
  t.after(async () => {
    await backend.stop();
    home.remove();
  });
  const a = await person(t, backend, "olive");
  const b = await person(t, backend, "bea");
  people.push(a, b);
  await register(a);
  await register(b);

  // The owner's profile holds one bank; syncing makes the sections, and Assets goes to the suggester.
  const saved = await a.app.run(
    `await window.__orvanelE2E.bridge.saveProfileData(arguments[0]); return true;`,
    { "assets.bank.count": "1", [BANK]: "Old Bank", _lastModified: Date.now() },
  );
  assert.equal(saved.ok, true, saved.error);
  await openSharing(a.app);
  await click(a.app, button("Sync Profile to Sections"));
  await until(a.app, shows("Profile synced successfully!"), "the sync");
  await clickUntil(a.app, button("Share Profile Sections"), shows("Recipient Email"), "the share dialog");
  // The name part with its random tail is enough to find the one user.
  await typeInto(a.app, "//input[@id='recipient-email']", b.email.split("@")[0]);
  await clickUntil(a.app, "//*[@role='option']//button", shows(`User selected: ${b.email}`), "the chosen recipient");
  await clickUntil(a.app, "//button[@role='radio' and @value='suggester']", shows("Suggesters can propose edits"), "the role");
  await clickUntil(a.app, "//button[@role='checkbox' and @aria-label='Assets']", shows("1 of 1 sections selected"), "Assets chosen");
  await click(a.app, button("Share Sections"));
  await until(a.app, shows("Sections Shared Successfully!"), "the share");

  await suggestBankName(b, a, "New Bank");

  await openReview(a);
  await until(a.app, "return document.querySelectorAll('[data-testid=suggested-change]').length > 0", "the changes");
  assert.deepEqual(await changeRows(a.app), [["Bank Name", "Old Bank", "New Bank"]]);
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
  assert.deepEqual(await changeRows(a.app), [["Bank Name", "New Bank", "Other Bank"]]);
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
