// The information profile through the real host and store: a stored profile with assets, trusts and emergency
// contacts comes back whole through the editor's opening, one edit and the autosave; a manual statement item
// is kept in the encrypted profile and is there again after a restart.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { button, choose, click, clickUntil, makeHome, shows, until, withApp } from "./lib/harness.mjs";
import { startKeyring } from "./lib/keyring.mjs";
import { dataPartition } from "./lib/partition.mjs";
import { biggestPage, lastShownOf, loadTables, pageOf, profileOf } from "./lib/profile-fixture.mjs";

const STORED = {
  "personal.fullName": "Ada Lovelace",
  "personal.emergency.count": "2",
  "personal.emergency.0.fullName": "Byron",
  "personal.emergency.1.fullName": "Mary",
  "property-agreement": "yes",
  // A member of an earlier version whose digits name a position: never a reason to lose the rest.
  "legacy-15": "from an earlier version",
  "otherPage.note": "kept by every save",
  "owns-real-estate": "yes",
  "assets.realEstate.0.address": "1 Harbour Rd",
  "assets.realEstate.2.address": "9 Hill St",
  "assets.vehicles.count": "1",
  "assets.vehicles.0.makeModel": "Corolla",
  "assets.vehicles.1.makeModel": "Hilux",
  "assets.bank.0.bankName": "First Bank",
  "estatePlanning.hasFamilyTrusts": "yes",
  "estatePlanning.trustsCount": "1",
  "estatePlanning.trusts.0.trustName": "Lovelace Family Trust",
  "estatePlanning.trusts.0.trustees.count": "1",
  "estatePlanning.trusts.0.trustees.0.trusteeName": "Charles",
  "business.hasBusiness": "yes",
  "business.isBusinessTrust": "yes",
  "business.businessTrustsCount": "1",
  "business.trusts.0.name": "Engine Trust",
  "business.hasLoans": "yes",
  "business.trustLoans.0.currentBalance": "5000",
  _lastModified: 1,
};

async function stored(app) {
  const answer = await app.invoke("load_profile_data");
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return JSON.parse(answer.value);
}

// A tab of the home sidebar (named by its label) or a page of the editor (by its text).
async function openTab(app, label) {
  const text = JSON.stringify(label);
  await app.session.click(await app.session.find(`//button[@aria-label=${text} or normalize-space()=${text}]`));
}

async function openHome(app) {
  await app.session.execute(
    "localStorage.setItem('ov_refresh_token', 'e2e-guest'); localStorage.setItem('profile-tour-completed', 'true');",
  );
  await app.session.navigate("orvanel-app://localhost/home");
  await until(app, "return document.body.innerText.includes('Guest')", "the home screen");
}

/** A home with a keyring of its own, both gone after the test. */
async function keyedHome(t) {
  const home = makeHome();
  const keyring = await startKeyring(home);
  t.after(() => {
    keyring.stop();
    home.remove();
  });
  return { home, keyring };
}

/** Stores `profile` through the host and opens the editor over it. */
async function openEditorOver(app, profile) {
  assert.equal((await app.invoke("initialize_app")).ok, true);
  const save = await app.invoke("save_profile_data", { profileJson: JSON.stringify(profile) });
  assert.equal(save.ok, true, JSON.stringify(save));
  await openHome(app);
  await openTab(app, "Information Profile");
  await until(app, "return !document.body.innerText.includes('Loading your profile')", "the editor");
  // A page takes input once its stored values are in.
  await until(app, "return !document.querySelector('[data-page]:not([hidden])').closest('[inert]')", "the page taking input");
}

test("the editor keeps a stored profile whole through one edit; a manual asset outlives a restart", async (t) => {
  const { home, keyring } = await keyedHome(t);
  await withApp(t, { home, env: keyring.env }, async (first) => {
    await openEditorOver(first, STORED);
    // A page's form is drawn when first opened; the Assets page then stores its lists as it shows them.
    await openTab(first, "Assets");
    await until(first, "return document.querySelector('[name=\"assets.vehicles.1.makeModel\"]')?.value === 'Hilux'", "the second vehicle");
    await openTab(first, "Personal Info");
    await until(first, "return document.querySelector('[name=\"personal.emergency.1.fullName\"]')?.value === 'Mary'", "the second contact");

    const name = await first.session.find("//input[@name='personal.fullName']");
    await first.session.click(name);
    await first.session.type(name, "!");
    const saved = await until(
      first,
      `return window.__ORVANEL__.core.invoke("load_profile_data").then((t) => {
         const p = JSON.parse(t || "{}");
         return p["personal.fullName"] === "Ada Lovelace!" ? p : null;
       });`,
      "the autosave",
    );
    assert.deepEqual(
      Object.fromEntries(
        [
          "personal.emergency.0.fullName",
          "personal.emergency.1.fullName",
          "legacy-15",
          "otherPage.note",
          "assets.realEstate.0.address",
          "assets.realEstate.1.address",
          "assets.vehicles.count",
          "assets.vehicles.1.makeModel",
          "assets.bank.count",
          "assets.bank.0.bankName",
          "estatePlanning.trusts.0.trustName",
          "estatePlanning.trusts.0.trustees.0.trusteeName",
          "business.trusts.0.name",
          "business.trusts.0.loans.0.currentBalance",
        ].map((k) => [k, saved[k]]),
      ),
      {
        "personal.emergency.0.fullName": "Byron",
        "personal.emergency.1.fullName": "Mary",
        "legacy-15": "from an earlier version",
        "otherPage.note": "kept by every save",
        "assets.realEstate.0.address": "1 Harbour Rd",
        "assets.realEstate.1.address": "9 Hill St",
        "assets.vehicles.count": "2",
        "assets.vehicles.1.makeModel": "Hilux",
        "assets.bank.count": "1",
        "assets.bank.0.bankName": "First Bank",
        "estatePlanning.trusts.0.trustName": "Lovelace Family Trust",
        "estatePlanning.trusts.0.trustees.0.trusteeName": "Charles",
        "business.trusts.0.name": "Engine Trust",
        "business.trusts.0.loans.0.currentBalance": "5000",
      },
    );
    assert.equal(saved["assets.realEstate.2.address"], undefined, "real estate comes back compacted");
    await openTab(first, "Assets");
    await first.screenshot("profile-assets-compacted");

    await openTab(first, "Assets & Liabilities");
    await click(first, button("Add Asset"));
    await choose(first, "//*[@role='dialog']//*[@role='combobox']", "Vehicles");
    await first.session.type(await first.session.find("//input[@placeholder='Enter asset name']"), "Canoe");
    // Enter submits the form, as its "Add Asset" button does.
    await first.session.type(await first.session.find("//input[@placeholder='Enter value']"), "900\uE007");
    await until(
      first,
      `return window.__ORVANEL__.core.invoke("load_profile_data").then((t) => JSON.parse(t || "{}")["statement.manual.0.name"] === "Canoe");`,
      "the manual asset in the stored profile",
    );
    const kept = await stored(first);
    assert.equal(kept["personal.fullName"], "Ada Lovelace!", "the rest of the profile stays");
    assert.equal(await first.close(), 0, "the first program ends cleanly, so the restart finds the store free");
  });

  await withApp(t, { home, env: keyring.env }, async (second) => {
    await openHome(second);
    await openTab(second, "Assets & Liabilities");
    await until(second, "return document.body.innerText.includes('Canoe')", "the kept manual asset");
    assert.match(await second.session.execute("return document.body.innerText"), /\$900/);
    await second.screenshot("statement-kept-manual-asset");
  });
});

const VEHICLES_AND_HOUSE = {
  "personal.fullName": "Ada Lovelace",
  "assets.vehicles.count": "3",
  "assets.vehicles.0.makeModel": "Corolla",
  "assets.vehicles.1.makeModel": "Hilux",
  "assets.vehicles.2.makeModel": "Camry",
  "owns-real-estate": "yes",
  "assets.realEstate.0.address": "1 Harbour Rd",
  "assets.realEstate.0.estimatedValue": "$500,000",
  _lastModified: 1,
};

const vehicleNames = (app) =>
  app.session.execute(
    "return [...document.querySelectorAll('input[name^=\"assets.vehicles.\"][name$=\".makeModel\"]')].map((f) => f.value)",
  );

test("a removed vehicle stays removed after a restart; the statement opened first shows the stored property", async (t) => {
  const { home, keyring } = await keyedHome(t);
  await withApp(t, { home, env: keyring.env }, async (first) => {
    await openEditorOver(first, VEHICLES_AND_HOUSE);
    await openTab(first, "Assets");
    await until(first, "return document.querySelector('[name=\"assets.vehicles.2.makeModel\"]')?.value === 'Camry'", "the third vehicle");
    await click(
      first,
      "//input[@name='assets.vehicles.1.makeModel']/ancestor::div[contains(@class,'border')][1]//button[normalize-space()='Remove']",
    );
    await until(first, "return document.querySelectorAll('input[name$=\".makeModel\"][name^=\"assets.vehicles.\"]').length === 2", "two vehicles");
    // No keystroke after the removal: the store follows it by itself.
    await until(
      first,
      `return window.__ORVANEL__.core.invoke("load_profile_data").then((t) => JSON.parse(t || "{}")["assets.vehicles.count"] === "2");`,
      "the removal in the stored profile",
    );
    await first.screenshot("profile-vehicle-removed");
    assert.equal(await first.close(), 0);
  });

  await withApp(t, { home, env: keyring.env }, async (second) => {
    await openHome(second);
    await openTab(second, "Assets & Liabilities");
    await until(second, "return document.querySelector('[data-testid=\"Total Assets\"]')?.innerText.includes('$500,000')", "the stored property in Total Assets");
    await second.screenshot("statement-first-stored-property");
    const kept = await stored(second);
    assert.deepEqual(
      [kept["assets.vehicles.0.makeModel"], kept["assets.vehicles.1.makeModel"], kept["assets.vehicles.2.makeModel"]],
      ["Corolla", "Camry", undefined],
    );
    await openTab(second, "Information Profile");
    await until(second, "return !document.body.innerText.includes('Loading your profile')", "the editor");
    // A press on the page's button that lands while the editor still lays itself out is lost: pressed again.
    await clickUntil(
      second,
      `//button[normalize-space()="Assets"]`,
      "return document.querySelector('[name=\"assets.vehicles.1.makeModel\"]')?.value === 'Camry'",
      "the vehicles as stored",
    );
    assert.deepEqual(await vehicleNames(second), ["Corolla", "Camry"]);
  });
});

test("a refused store says so until a store succeeds, and every key typed meanwhile is kept", async (t) => {
  const { home, keyring } = await keyedHome(t);
  // While this file exists the test build refuses the profile store as a full disk would.
  const full = path.join(home.dir, "store-full");
  await withApp(t, { home, env: { ...keyring.env, ORVANEL_TEST_STORE_FULL: full } }, async (app) => {
    await openEditorOver(app, { _lastModified: 1 });
    const name = await app.session.find("//input[@name='personal.fullName']");
    await app.session.click(name);
    await app.session.type(name, "Ada");
    await until(app, shows("Saved at"), "the first store");

    fs.writeFileSync(full, "");
    await app.session.type(name, " Lovelace");
    await until(app, shows("Not saved: database or disk is full"), "the refusal on the page");
    assert.equal(await app.session.execute(`return document.body.innerText.includes("Saved at")`), false);
    await app.screenshot("profile-not-saved");

    // Space again: the next try, made without a keystroke, succeeds.
    fs.rmSync(full);
    await until(app, shows("Saved at"), "the store after the retry", 30000);
    assert.equal((await stored(app))["personal.fullName"], "Ada Lovelace");
    await app.screenshot("profile-saved-again");
  });
});

test("on a full data partition the edits outlive a visit to Documents and are stored once space is freed", async (t) => {
  const { home, keyring } = await keyedHome(t);
  const disk = await dataPartition(home);
  t.after(() => disk.stop());
  await withApp(t, { home, env: keyring.env, bin: disk.bin }, async (app) => {
    await openEditorOver(app, { "personal.fullName": "Ada", _lastModified: 1 });
    const typeName = async (text, { paste = "" } = {}) => {
      const name = await app.session.find("//input[@name='personal.fullName']");
      await app.session.click(name);
      if (paste) await app.session.execute("document.execCommand('insertText', false, arguments[0]); return true;", paste);
      await app.session.type(name, text);
    };
    await typeName(" L");
    await until(app, shows("Saved at"), "the first store");

    // An edit the store's free pages cannot hold: the database must grow on a disk with no byte left.
    disk.fill();
    const pasted = "ovelace, Countess of Lovelace".repeat(300);
    const more = `${pasted}!`;
    // Pasted, as a long note would be, then one more key typed.
    await typeName("!", { paste: pasted });
    await until(app, shows("Not saved: "), "the refusal on the page");
    const line = await app.session.execute(
      "return [...document.querySelectorAll('[role=alert]')].map((e) => e.textContent).find((t) => t.startsWith('Not saved: '))",
    );
    assert.match(line, /full|space/i, "the disk's words");
    await app.screenshot("profile-full-disk-not-saved");

    // The natural next step on a full disk, and back: the edits are on screen, said to be not stored yet.
    await openTab(app, "Documents");
    await until(app, "return !!document.querySelector('[data-testid=documents-vault]')", "the vault");
    await openTab(app, "Information Profile");
    const shown = `return document.querySelector('[name="personal.fullName"]')?.value === ${JSON.stringify(`Ada L${more}`)}`;
    await until(app, shown, "the edits back");
    await until(app, shows("Not saved yet: "), "the line saying they are not stored yet");
    assert.equal((await stored(app))["personal.fullName"], "Ada L", "nothing of the paste was stored");
    await app.screenshot("profile-full-disk-kept");

    // Space again: tried again without a keystroke, and stored.
    disk.free();
    await until(app, shows("Saved at"), "the store after the retry", 60000);
    assert.equal((await stored(app))["personal.fullName"], `Ada L${more}`);
    await app.screenshot("profile-full-disk-stored");
  });
});

test("a stored profile that cannot be read is said so and never stored over", async (t) => {
  const { home, keyring } = await keyedHome(t);
  await withApp(t, { home, env: keyring.env }, async (app) => {
    assert.equal((await app.invoke("initialize_app")).ok, true);
    // A text no version of the editor writes: the editor must not take it for an empty profile.
    const unreadable = '{"personal.fullName": "Ada", cut off';
    assert.equal((await app.invoke("save_profile_data", { profileJson: unreadable })).ok, true);
    await openHome(app);
    await openTab(app, "Information Profile");
    await until(app, shows("The stored profile could not be read. Changes are not saved."), "the words on the page");
    assert.equal(await app.session.execute("return document.querySelector('input[name=\"personal.fullName\"]')"), null);
    await app.screenshot("profile-unreadable");
    await openTab(app, "Dashboard");
    await until(app, "return !document.body.innerText.includes('Changes are not saved')", "the editor left");
    const answer = await app.invoke("load_profile_data");
    assert.deepEqual(answer, { ok: true, value: unreadable });
  });
});

test("at 2,000 fields, a value typed into the biggest page's last entry as it appears is stored with every member of the page", async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "profile-tables-"));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const tables = await loadTables(dir);
  const { profile } = profileOf(tables, 2000);
  profile._lastModified = 1;
  const [page] = biggestPage(tables, profile);
  const last = lastShownOf(tables, profile, page);
  const { home, keyring } = await keyedHome(t);
  await withApp(t, { home, env: keyring.env }, async (app) => {
    await openEditorOver(app, profile);
    await openTab(app, tables.titles.get(page));
    // Scrolled to the end until the last entry is there with its stored value, taking input.
    await until(
      app,
      `const main = document.querySelector('main[data-slot="tab-content"]');
       main.scrollTop = main.scrollHeight;
       const f = document.querySelector('[name=${JSON.stringify(last)}]');
       return !!f && f.type !== "hidden" && f.value === ${JSON.stringify(profile[last])} && !f.closest("[inert]");`,
      "the last entry",
      60_000,
    );
    const field = await app.session.find(`//*[@name=${JSON.stringify(last)}]`);
    await app.session.click(field);
    await app.session.type(field, "!");
    const typed = await app.session.execute(`return document.querySelector('[name=${JSON.stringify(last)}]').value`);
    assert.notEqual(typed, profile[last]);
    const saved = await until(
      app,
      `return window.__ORVANEL__.core.invoke("load_profile_data").then((t) => {
         const p = JSON.parse(t || "{}");
         return p[${JSON.stringify(last)}] === ${JSON.stringify(typed)} ? p : null;
       });`,
      "the autosave",
      60_000,
    );
    const ofPage = Object.keys(profile).filter((k) => pageOf(tables, k) === page);
    assert.ok(ofPage.length > 600, `${ofPage.length} members`);
    const want = Object.fromEntries(ofPage.map((k) => [k, k === last ? typed : profile[k]]));
    assert.deepEqual(Object.fromEntries(ofPage.map((k) => [k, saved[k]])), want);
  });
});
