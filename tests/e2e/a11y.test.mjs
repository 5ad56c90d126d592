// axe-core in the real window over every route and every tab of the home screen: no serious or critical
// violation, and each document's content in landmarks with one main landmark.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { root, until, withApp } from "./lib/harness.mjs";

const AXE = fs.readFileSync(path.join(root, "node_modules", "axe-core", "axe.min.js"), "utf8");
const ROUTES = [
  ["/", "Welcome back"],
  ["/auth/register", "Create your account"],
  ["/auth/callback", "Missing authentication tokens from provider"],
  ["/shared", "Failed to load shared sections"],
  ["/404", "This page could not be found."],
];
const TABS = [
  ["dashboard", "Overall Completion"],
  ["checklist", "Checklist"],
  ["documents", "Documents"],
  ["information-profile", "Personal Info"],
  ["statement-of-assets", "Equity Ratio"],
  ["sharing-access", "Failed to load sharing data"],
  ["activity-history", "Activity"],
  ["security", "Guest"],
  ["settings", "Settings"],
];
const LANDMARK_RULES = new Set(["landmark-one-main", "region"]);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The violations axe reports for the document as it stands, one line each.
async function violations(app) {
  await app.session.execute(`${AXE}\nreturn true;`);
  const result = await app.run(
    `const { violations } = await window.axe.run(document, { resultTypes: ["violations"] });
     return violations
       .filter((v) => v.impact === "serious" || v.impact === "critical" || arguments[0].includes(v.id))
       .map((v) => v.id + " (" + v.impact + "): " + v.nodes.map((n) => n.target.join(" ")).join(", "));`,
    [...LANDMARK_RULES],
  );
  assert.equal(result.ok, true, result.error);
  return result.value;
}

test("axe finds no serious or critical violation on any route or tab, and one main landmark each", async (t) => {
  await withApp(t, {}, async (app) => {
    const found = [];
    const visit = async (url, settled, label) => {
      // A refresh token left in local storage keeps the home screen without a backend. Without a keyring the
      // first document that reads it keeps it in memory only, so it is left anew from a settled login page
      // (whose own reads are over) before each home screen.
      if (url.startsWith("/home")) {
        await app.session.navigate("orvanel-app://localhost/");
        await until(app, 'return document.body.innerText.includes("Welcome back")', "the login page");
        await app.session.execute("localStorage.setItem('ov_refresh_token', 'e2e-guest');");
      }
      await app.session.navigate(`orvanel-app://localhost${url}`);
      await until(app, `return document.body.innerText.includes(${JSON.stringify(settled)})`, `${label} to settle`);
      await sleep(1000); // entrance animations
      for (const line of await violations(app)) found.push(`${label}: ${line}`);
    };
    for (const [route, settled] of ROUTES) await visit(route, settled, route);
    for (const [tab, settled] of TABS) await visit(`/home?tab=${tab}`, settled, `tab ${tab}`);
    assert.deepEqual(found, []);
  });
});
