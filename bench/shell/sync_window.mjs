// "Sync Profile to Sections" (then "Re-sync Profile", the same sync) in the real window, signed in to a backend of its own, over a stored profile of N
// fields (the editor bench's profile), beside its floor in the same run: the same sections' ciphertexts, as the
// sync left them on the server, uploaded again directly from the page one after another. For each: the time
// from the click (or the first upload) to the end, and the longest gap between animation frames meanwhile.
// Needs a display and the test environment of scripts/test:
//   xvfb-run -a node bench/shell/sync_window.mjs [fields ...]   (default 2000 20000)
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startBackend } from "../../tests/e2e/lib/backend.mjs";
import { button, click, makeHome, shows, until } from "../../tests/e2e/lib/harness.mjs";
import { person, register } from "../../tests/e2e/lib/people.mjs";
import { loadTables, profileOf } from "../../tests/e2e/lib/profile-fixture.mjs";

const SIZES = process.argv.slice(2).map(Number).filter((n) => n > 0);
const ROUNDS = Number(process.env.ROUNDS ?? 5);
const DONE = "Profile synced successfully!";

// Follows the frames from now until `done` holds: the time taken and the longest gap.
const WATCH = `
  window.__watch = { gap: 0, t0: performance.now(), last: performance.now(), on: true };
  const w = window.__watch;
  const frame = (t) => { w.gap = Math.max(w.gap, t - w.last); w.last = t; if (w.on) requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  return true;
`;

const SYNC = `
  const [done, label] = args;
  const w = window.__watch;
  w.t0 = performance.now();
  Array.from(document.querySelectorAll("button")).find((b) => b.textContent.includes(label)).click();
  while (!document.body.innerText.includes(done)) {
    await new Promise((r) => requestAnimationFrame(r));
    if (performance.now() - w.t0 > 300000) throw new Error("sync: " + document.body.innerText.slice(0, 400));
  }
  w.on = false;
  return { ms: performance.now() - w.t0, gap: w.gap };
`;

// The owner's newest sections as the server holds them, ciphertexts included.
const FETCH = `
  const client = window.__orvanelE2E.apiClient;
  const json = async (answer) => JSON.parse(await answer.text());
  const { sections } = await json(await client.request("/api/v1/sections/mine"));
  const out = [];
  for (const s of sections) out.push({ ...(await json(await client.request("/api/v1/sections/" + s.id))), id: s.id, sectionName: s.sectionName });
  window.__copies = out;
  return out.map((s) => [s.sectionName, s.encryptedData.length]);
`;

const DIRECT = `
  const client = window.__orvanelE2E.apiClient;
  const w = window.__watch;
  w.t0 = performance.now();
  for (const s of window.__copies) {
    const answer = await client.request("/api/v1/sections/upload", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ sectionName: s.sectionName, encryptedData: s.encryptedData, nonce: s.nonce, sectionId: s.id, newKey: true, shareKeys: [] }),
    });
    if (answer.status < 200 || answer.status > 299) throw new Error("upload " + answer.status + " " + (await answer.text()));
  }
  w.on = false;
  return { ms: performance.now() - w.t0, gap: w.gap };
`;

const fmt = (v) => v.toFixed(0);
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

const dir = fs.mkdtempSync(path.join(os.tmpdir(), "sync-bench-"));
const tables = await loadTables(dir);
for (const size of SIZES.length ? SIZES : [2000, 20000]) {
  const { profile, fields } = profileOf(tables, size);
  profile._lastModified = Date.now();
  const home = makeHome();
  const backend = await startBackend({ dir: home.dir });
  const cleanups = [];
  const t = { name: `sync-figures-${size}`, after: (f) => cleanups.push(f) };
  try {
    const p = await person(t, backend, "owner");
    const { app } = p;
    await app.session.setTimeouts({ script: 600000 });
    await register(p);
    const saved = await app.run("await window.__orvanelE2E.bridge.saveProfileData(arguments[0]); return true;", profile);
    if (!saved.ok) throw new Error(saved.error);
    await app.session.execute("localStorage.setItem('profile-tour-completed', 'true')");
    await app.session.navigate("orvanel-app://localhost/home?tab=sharing-access");
    await until(app, shows("Share Your Information Profile"), "the sharing tab");
    await click(app, button("Sync Profile to Sections"));
    await until(app, shows(DONE), "the first sync", 300000);
    const syncs = [];
    for (let i = 0; i < ROUNDS; i++) {
      await app.session.navigate("orvanel-app://localhost/home?tab=sharing-access");
      await until(app, shows("Share Your Information Profile"), "the sharing tab");
      await until(app, 'return Array.from(document.querySelectorAll("button")).some((b) => b.textContent.includes("Re-sync Profile") && !b.disabled)', "the sync button");
      await new Promise((r) => setTimeout(r, 1000));
      await app.run(WATCH);
      const run = await app.run(SYNC, DONE, "Re-sync Profile");
      if (!run.ok) throw new Error(JSON.stringify(run));
      syncs.push(run.value);
    }
    // The floor comes last: its copies are sealed under no key this computer keeps.
    const lengths = await app.run(FETCH);
    if (!lengths.ok) throw new Error(JSON.stringify(lengths));
    const direct = [];
    for (let i = 0; i < ROUNDS; i++) {
      await new Promise((r) => setTimeout(r, 1000));
      await app.run(WATCH);
      const run = await app.run(DIRECT);
      if (!run.ok) throw new Error(JSON.stringify(run));
      direct.push(run.value);
    }
    const ms = median(syncs.map((x) => x.ms));
    const floor = median(direct.map((x) => x.ms));
    console.log(`${fields} fields, ${lengths.value.length} sections (${lengths.value.map(([n, l]) => `${n} ${l}`).join(", ")} characters); load average ${os.loadavg().map((l) => l.toFixed(2)).join(" ")}`);
    console.log(`  sync: ${fmt(ms)} ms median, each ${syncs.map((x) => `${fmt(x.ms)}/${fmt(x.gap)}`).join(" ")} (ms/longest frame gap)`);
    console.log(`  direct upload: ${fmt(floor)} ms median, each ${direct.map((x) => `${fmt(x.ms)}/${fmt(x.gap)}`).join(" ")}`);
    console.log(`  sync / direct: ${(ms / floor).toFixed(2)}x; longest frame gap: sync ${fmt(Math.max(...syncs.map((x) => x.gap)))} ms, direct ${fmt(Math.max(...direct.map((x) => x.gap)))} ms`);
  } finally {
    for (const f of cleanups.reverse()) await f();
    await backend.stop();
    home.remove();
  }
}
fs.rmSync(dir, { recursive: true, force: true });
