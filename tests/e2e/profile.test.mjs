// The information profile through the real host and store: a stored profile with assets, trusts and emergency
// contacts comes back whole through the editor's opening, one edit and the autosave; a manual statement item
// is kept in the encrypted profile and is there again after a restart.
import assert from "node:assert/strict";
import { test } from "node:test";
import { button, choose, click, makeHome, until, withApp } from "./lib/harness.mjs";
import { startKeyring } from "./lib/keyring.mjs";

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

test("the editor keeps a stored profile whole through one edit; a manual asset outlives a restart", async (t) => {
  const home = makeHome();
  const keyring = await startKeyring(home);
  t.after(() => {
    keyring.stop();
    home.remove();
  });
  await withApp(t, { home, env: keyring.env }, async (first) => {
    assert.equal((await first.invoke("initialize_app")).ok, true);
    const save = await first.invoke("save_profile_data", { profileJson: JSON.stringify(STORED) });
    assert.equal(save.ok, true, JSON.stringify(save));
    await openHome(first);
    await openTab(first, "Information Profile");
    await until(first, "return document.querySelector('[name=\"assets.vehicles.1.makeModel\"]')?.value === 'Hilux'", "the second vehicle");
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
