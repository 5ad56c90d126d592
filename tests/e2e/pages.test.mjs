// The built pages in the real window: served from the asset table, their titles, square corners, and the
// page modules against the real host (bridge, credential store through a keyring of the test's own, toasts,
// the largest upload). A screenshot of every route document is kept in the artefacts folder.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { makeHome, until, withApp } from "./lib/harness.mjs";
import { startKeyring } from "./lib/keyring.mjs";

const NOT_FOUND = "404: This page could not be found.";
const ROUTES = [
  // "Loading..." on / lasts only as long as the current-user check (at most five seconds), so the view that
  // stays is the login form.
  ["/", "index", "Orvanel", "Welcome back"],
  ["/auth/register", "auth-register", "Orvanel", "Create your account"],
  ["/auth/callback", "auth-callback", "Orvanel", "Missing authentication tokens from provider"],
  ["/home", "home", "Orvanel", "Guest"],
  // Without a session the backend refuses the list, and that failure is the view that stays.
  ["/shared", "shared", "Orvanel", "Failed to load shared sections"],
  ["/404", "404", NOT_FOUND, "This page could not be found."],
  ["/404.html", "404-html", NOT_FOUND, "This page could not be found."],
];

// Elements whose computed style has any rounded corner.
const ROUNDED = `return [...document.querySelectorAll("*")].filter((e) => {
  const s = getComputedStyle(e);
  return [s.borderTopLeftRadius, s.borderTopRightRadius, s.borderBottomLeftRadius, s.borderBottomRightRadius]
    .some((r) => r && r !== "0px");
}).map((e) => e.tagName + (e.dataset.slot ? "[" + e.dataset.slot + "]" : ""));`;

test("every route document comes from the asset table, with its title, settled view and square corners", async (t) => {
  await withApp(t, {}, async (app) => {
    for (const [route, label, title, text] of ROUTES) {
      // Without a session the home screen sends the visitor to sign-in; a stored refresh token keeps it, as
      // "Guest" while the backend cannot confirm the session (no keyring here: the token sits where an
      // earlier version kept it).
      if (route === "/home") await app.session.execute("localStorage.setItem('ov_refresh_token', 'e2e-guest');");
      await app.session.navigate(`orvanel-app://localhost${route}`);
      await until(app, "return document.readyState === 'complete' && document.getElementById('root')?.childElementCount > 0", `${route} to render`);
      if (text) await until(app, `return document.body.innerText.includes(${JSON.stringify(text)})`, `"${text}" on ${route}`);
      assert.equal(await app.session.title(), title, route);
      const sheet = await app.session.execute("return document.querySelector('link[rel=stylesheet]').href");
      assert.match(sheet, /^orvanel-app:\/\/localhost\/assets\/.+\.css$/);
      assert.deepEqual(await app.session.execute(ROUNDED), [], `rounded corners on ${route}`);
      await app.screenshot(`route-${label}`);
    }
  });
});

test("the page modules against the real host: data directory, credential store, toast, largest upload", async (t) => {
  const home = makeHome();
  const keyring = await startKeyring(home);
  t.after(() => {
    keyring.stop();
    home.remove();
  });
  await withApp(t, { home, env: keyring.env }, async (app) => {
    await until(app, "return !!window.__orvanelE2E", "the test hooks (an automation build of the pages)");

    const dir = await app.run("return await window.__orvanelE2E.bridge.getDataDir();");
    assert.equal(dir.ok, true, JSON.stringify(dir));
    const direct = await app.invoke("get_data_dir_cmd");
    assert.equal(dir.value, direct.value);
    assert.ok(dir.value.startsWith(home.env.XDG_DATA_HOME), dir.value);

    const secret = `tok-${randomBytes(8).toString("hex")}-ü`;
    const stored = await app.run(
      `const s = window.__orvanelE2E.secureStore;
       await s.set("e2e_probe", arguments[0]);
       const back = await s.get("e2e_probe");
       const inLocalStorage = Object.keys(localStorage).some((k) => localStorage.getItem(k) === arguments[0]);
       const raw = await window.__ORVANEL__.core.invoke("get_credential", { service: "Orvanel:e2e_probe", account: "default_user" });
       await s.remove("e2e_probe");
       return { back, inLocalStorage, raw, after: await s.get("e2e_probe") };`,
      secret,
    );
    assert.deepEqual(stored, { ok: true, value: { back: secret, inLocalStorage: false, raw: secret, after: null } });

    // It stays until the screenshot is taken: a busy machine that paints late would otherwise meet it gone (it
    // closes itself after four seconds).
    await app.run('window.__orvanelE2E.toast.success("Toast from the real window", { duration: 120000 }); return true;');
    // Shown, not only mounted: the toast fades in, and the screenshot should show it.
    await until(app, "return [...document.querySelectorAll('[data-sonner-toast]')].some((e) => e.dataset.mounted === 'true' && e.innerText.includes('Toast from the real window') && getComputedStyle(e).opacity === '1')", "the toast");
    assert.deepEqual(await app.session.execute(ROUNDED), [], "rounded corners on the toast");
    await app.screenshot("toast");
    await app.run("window.__orvanelE2E.toast.dismiss(); return true;");

    // The largest file goes to the host in pieces of request bodies; a busy machine still needs a generous bound.
    await app.session.setTimeouts({ script: 120000 });
    const init = await app.invoke("initialize_app");
    assert.equal(init.ok, true, JSON.stringify(init));
    const upload = await app.run(
      `const b = window.__orvanelE2E.bridge;
       const limit = b.MAX_UPLOAD_BYTES;
       const over = await b.saveUpload(new File([new Uint8Array(limit + 1)], "over.bin")).then(() => "saved", (e) => e);
       const bytes = new Uint8Array(limit);
       bytes[0] = 1; bytes[limit - 1] = 255;
       const t0 = performance.now();
       await b.saveUpload(new File([bytes], "largest.bin", { type: "application/octet-stream" }));
       const ms = Math.round(performance.now() - t0);
       const files = await b.listFiles(null, 10);
       return { over, limit, ms, saved: files.map((f) => [f.original_name, f.size, f.mime, f.stored_path]) };`,
    );
    assert.equal(upload.ok, true, JSON.stringify(upload));
    console.log(`largest upload through the bridge: ${(upload.value.ms / 1000).toFixed(1)} s`);
    assert.equal(upload.value.over, "File too large (limit 104857600 bytes)");
    const [saved] = upload.value.saved;
    assert.deepEqual(upload.value.saved, [["largest.bin", upload.value.limit, "application/octet-stream", saved[3]]]);
    // Every piece reached the sealed file: nonce, the content's ciphertext, tag.
    assert.equal(fs.statSync(path.resolve(dir.value, saved[3])).size, 12 + upload.value.limit + 16);

    // The upload request answers a call without the run's token, and a piece without its index, with refusals.
    const refused = await app.run(
      `const post = (headers) => fetch("/__upload", { method: "POST", headers, body: new Uint8Array(3) }).then((r) => r.json());
       const call = encodeURIComponent(JSON.stringify({ token: "not-the-token", cmd: "save_upload", args: { args: { fileName: "x.bin", kind: "document" } } }));
       return [await post({ "Orvanel-Call": call }), await post({ "Orvanel-Call": call, "Orvanel-Upload": "u", "Orvanel-Piece": "one" })];`,
    );
    assert.deepEqual(refused.value, [
      { ok: false, error: "Command save_upload not allowed by ACL" },
      { ok: false, error: "malformed upload piece" },
    ]);
  });
});
