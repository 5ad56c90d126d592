// The home screen in the real window, for what a document without layout cannot show: Ctrl+K from the
// keyboard opens the command palette, and the lock screen then covers it, takes the keyboard and gives the
// palette back after the PIN.
import assert from "node:assert/strict";
import { test } from "node:test";
import { until, withApp } from "./lib/harness.mjs";

const CONTROL = "\uE009";
const ENTER = "\uE007";

function keys(app, ...sequence) {
  const actions = sequence.flatMap((k) => (k.startsWith("down:") ? [{ type: "keyDown", value: k.slice(5) }]
    : k.startsWith("up:") ? [{ type: "keyUp", value: k.slice(3) }]
    : [...k].flatMap((c) => [{ type: "keyDown", value: c }, { type: "keyUp", value: c }])));
  return app.session.command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
}

test("Ctrl+K opens the palette; the lock screen covers it and takes the keyboard until the PIN", async (t) => {
  await withApp(t, {}, async (app) => {
    // A stored refresh token keeps the home screen without a backend; a PIN in the form an earlier
    // version kept it unlocks as well and is hashed on first use. Both are left once the login page's own
    // reads are over: without a keyring the first document that reads the token keeps it in memory only.
    await until(app, "return document.body.innerText.includes('Welcome back')", "the login page");
    await app.session.execute(
      "localStorage.setItem('ov_refresh_token', 'e2e-guest'); localStorage.setItem('app-lock-pin', '2468');",
    );
    await app.session.navigate("orvanel-app://localhost/home");
    await until(app, "return document.body.innerText.includes('Guest')", "the home screen");

    await keys(app, `down:${CONTROL}`, "k", `up:${CONTROL}`);
    await until(app, "return !!document.querySelector('[data-slot=command-input]')", "the palette");
    assert.match(await app.session.execute("return document.body.innerText"), /15 results/);
    await app.screenshot("home-palette");

    await app.session.execute("window.dispatchEvent(new Event('test-lock-screen'));");
    await until(app, "return document.activeElement?.id === 'lock-pin'", "the PIN field to take the focus");
    // Polled: while the two dialogs' layers settle, hit testing can briefly pass through the new one.
    await until(
      app,
      `const r = document.querySelector('[data-slot=command]').getBoundingClientRect();
       const at = document.elementFromPoint(r.left + r.width / 2, r.top + 10);
       return !!at?.closest('[data-slot=lock-screen]');`,
      "the lock screen over the palette",
      5000,
    );
    await app.screenshot("home-locked-over-palette");

    await keys(app, "1111", ENTER);
    await until(app, "return document.body.innerText.includes('Incorrect PIN. Attempt 1')", "the failed attempt");
    await keys(app, "2468", ENTER);
    await until(app, "return !document.querySelector('[data-slot=lock-screen]')", "the lock screen to go");
    assert.equal(await app.session.execute("return !!document.querySelector('[data-slot=command-input]')"), true);
    const record = await app.session.execute("return localStorage.getItem('app-lock-pin')");
    assert.ok(record && !record.includes("2468"), "the PIN is kept hashed after its first use");
  });
});
