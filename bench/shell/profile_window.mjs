// Opening the Information Profile tab in the real window over a stored profile of N fields, beside the Settings
// tab as the floor in the same rounds: the time from the click to the first form shown (painted, the loading
// overlay gone), the longest gap between animation frames while the tab opens (until the first form's last
// entry shows its stored value) and while it scrolls to that entry; then, in the open editor, the page that
// holds the most members: from the click on it until its last entry is on screen with its stored value
// (scrolled to the end every frame), and the longest frame gap meanwhile; the web process's VmRSS before the
// first opening, after each and after leaving the tab again, and how many of the closed editors the collector
// has taken by the end. The profile is made from the form tables: every list of every page gets the same
// number of entries, as few as make N fields, answers open their blocks.
// Needs a display and the test environment of scripts/test:
//   xvfb-run -a node bench/shell/profile_window.mjs [fields ...]   (default 200 2000 20000)
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { App, makeHome, until } from "../../tests/e2e/lib/harness.mjs";
import { biggestPage, lastShownOf, loadTables, profileOf } from "../../tests/e2e/lib/profile-fixture.mjs";
import { startKeyring } from "../../tests/e2e/lib/keyring.mjs";
import { processes, rssMb } from "./processes.mjs";

const SIZES = process.argv.slice(2).map(Number).filter((n) => n > 0);
const OPENINGS = Number(process.env.OPENINGS ?? 5);

// Clicks a tab of the home sidebar and follows the frames: `shown` says the first view is painted, `done` that
// the tab has filled what it shows; then it scrolls the content area to its end, a step a frame.
const OPEN_TAB = `
  const [label, lastName, lastValue] = args;
  const frameAfter = () => new Promise((r) => requestAnimationFrame((t) => r(t)));
  let last = await frameAfter(), gap = 0, watching = true;
  const frame = (t) => { gap = Math.max(gap, t - last); last = t; if (watching) requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  const loading = () => Array.from(document.querySelectorAll('[role="status"]')).some((e) => e.textContent.includes("Loading your profile"));
  const shown = {
    Settings: () => Array.from(document.querySelectorAll("main h1")).some((h) => h.textContent === "Settings"),
    "Information Profile": () => !!document.querySelector("[data-form]") && !loading(),
  }[label] ?? (() => true);
  const done = () => !lastName || document.querySelector('[name="' + lastName + '"]')?.value === lastValue;
  const t0 = performance.now();
  document.querySelector('button[aria-label="' + label + '"]').click();
  let mounted = null;
  while (!shown()) { mounted ??= document.querySelector("[data-form]") ? performance.now() - t0 : null; await frameAfter(); if (performance.now() - t0 > 120000) throw new Error("never shown"); }
  await frameAfter();
  const first = performance.now() - t0;
  while (!done()) { await frameAfter(); if (performance.now() - t0 > 120000) throw new Error("never filled"); }
  await frameAfter();
  const opened = performance.now() - t0;
  const openGap = gap;
  gap = 0;
  last = await frameAfter();
  const main = document.querySelector('main[data-slot="tab-content"]');
  const target = lastName ? document.querySelector('[name="' + lastName + '"]') : null;
  const end = () => target ? target.getBoundingClientRect().bottom <= main.getBoundingClientRect().bottom : main.scrollTop + main.clientHeight >= main.scrollHeight - 1;
  const s0 = performance.now();
  while (!end() && performance.now() - s0 < 120000) { main.scrollTop += 600; await frameAfter(); }
  const scrolled = performance.now() - s0;
  watching = false;
  main.scrollTop = 0;
  return { first, mounted: mounted ?? first, opened, openGap, scrollGap: gap, scrolled };
`;

// Clicks a page of the open editor and scrolls the content area to its end every frame until the page's last
// entry is on screen holding its stored value: the time from the click, and the longest frame gap meanwhile.
const OPEN_PAGE = `
  const [title, pageId, lastName, lastValue, waitMs] = args;
  const frameAfter = () => new Promise((r) => requestAnimationFrame((t) => r(t)));
  let last = await frameAfter(), gap = 0, watching = true;
  const frame = (t) => { gap = Math.max(gap, t - last); last = t; if (watching) requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  const main = document.querySelector('main[data-slot="tab-content"]');
  const shown = () => {
    const f = document.querySelector('[name="' + lastName + '"]');
    if (!f || f.value !== lastValue || f.closest("[hidden]")) return false;
    const r = f.getBoundingClientRect(), m = main.getBoundingClientRect();
    return r.height > 0 && r.bottom <= m.bottom && r.top >= m.top;
  };
  const t0 = performance.now();
  Array.from(document.querySelectorAll('nav[aria-label="Profile pages"] button')).find((b) => b.textContent === title).click();
  let first = null;
  for (;;) {
    await frameAfter();
    first ??= document.querySelector('[data-page="' + pageId + '"]:not([hidden]) [data-form]') ? performance.now() - t0 : null;
    main.scrollTop = main.scrollHeight;
    if (shown()) break;
    if (performance.now() - t0 > waitMs) {
      const f = document.querySelector('[name="' + lastName + '"]');
      throw new Error("never shown: " + JSON.stringify({ field: !!f, type: f?.type, value: f?.value, rect: f?.getBoundingClientRect(), main: main.getBoundingClientRect(), top: main.scrollTop, height: main.scrollHeight, summaries: document.querySelectorAll("[data-summary]").length, inert: f?.closest("[inert]") !== null }));
    }
  }
  await frameAfter();
  const opened = performance.now() - t0;
  watching = false;
  main.scrollTop = 0;
  return { first: first ?? opened, opened, openGap: gap };
`;

// Counts the opened editors the collector has taken since (by their first page's element).
const WATCH_EDITOR = `
  window.__closedEditorsCollected ??= 0;
  window.__closedEditors ??= new FinalizationRegistry(() => window.__closedEditorsCollected++);
  window.__closedEditors.register(document.querySelector("[data-page]"), 0);
  return true;
`;

// The collector frees a closed editor at its next full collection, which may be minutes away: garbage made
// after the figures brings that collection on, so that an editor still held then is one the page keeps.
const COLLECT_CLOSED = `
  const [openings] = args;
  const before = window.__closedEditorsCollected;
  let rounds = 0;
  for (; rounds < 30 && window.__closedEditorsCollected < openings; rounds++) {
    let garbage = [];
    for (let i = 0; i < 1000000; i++) garbage.push({ i, s: "x" + i });
    garbage = null;
    await new Promise((r) => setTimeout(r, 200));
  }
  return { before, after: window.__closedEditorsCollected, rounds };
`;

const fmt = (v) => v.toFixed(0);
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

const dir = fs.mkdtempSync(path.join(os.tmpdir(), "profile-bench-"));
const tables = await loadTables(dir);

for (const size of SIZES.length ? SIZES : [200, 2000, 20000]) {
  const { profile, fields } = profileOf(tables, size);
  profile._lastModified = 1;
  const lastName = lastShownOf(tables, profile, tables.forms[0].id);
  const [bigPage, bigCount] = biggestPage(tables, profile);
  const bigTitle = tables.titles.get(bigPage);
  const bigLast = lastShownOf(tables, profile, bigPage);
  const home = makeHome();
  const keyring = await startKeyring(home);
  const app = await App.start({ name: `profile-figures-${size}`, home, env: keyring.env });
  try {
    await app.session.setTimeouts({ script: 600000 });
    if (!(await app.invoke("initialize_app")).ok) throw new Error("initialize_app failed");
    const saved = await app.invoke("save_profile_data", { profileJson: JSON.stringify(profile) });
    if (!saved.ok) throw new Error(JSON.stringify(saved));
    await app.session.execute(
      "localStorage.setItem('ov_refresh_token', 'e2e-guest'); localStorage.setItem('profile-tour-completed', 'true');",
    );
    await app.session.navigate("orvanel-app://localhost/home");
    await until(app, "return document.body.innerText.includes('Guest')", "the home screen");
    const { web } = processes(app);
    const rows = { profile: [], settings: [], big: [] };
    const rss = [];
    const open = async (label, name, value) => {
      const run = await app.run(OPEN_TAB, label, name ?? null, value ?? null);
      if (!run.ok) throw new Error(JSON.stringify(run));
      return run.value;
    };
    const toDashboard = async () => {
      await open("Dashboard");
      await new Promise((r) => setTimeout(r, 1500));
    };
    await toDashboard();
    const rssBefore = rssMb(web);
    for (let i = 0; i < OPENINGS; i++) {
      await toDashboard();
      rows.settings.push(await open("Settings"));
      await toDashboard();
      rows.profile.push(await open("Information Profile", lastName, profile[lastName]));
      if (!(await app.run(WATCH_EDITOR)).ok) throw new Error("could not watch the editor");
      const page = await app.run(OPEN_PAGE, bigTitle, bigPage, bigLast, profile[bigLast], Number(process.env.PAGE_WAIT_MS) || 300000);
      if (!page.ok) throw new Error(JSON.stringify(page));
      rows.big.push(page.value);
      const opened = rssMb(web);
      await toDashboard();
      rss.push([opened, rssMb(web)]);
    }
    const line = (name, r) =>
      `${name}: first shown ${fmt(median(r.map((x) => x.first)))} ms, filled ${fmt(median(r.map((x) => x.opened)))} ms, ` +
      `longest frame gap opening ${fmt(Math.max(...r.map((x) => x.openGap)))} ms, scrolling ${fmt(Math.max(...r.map((x) => x.scrollGap)))} ms`;
    const ratio = median(rows.profile.map((x) => x.first)) / median(rows.settings.map((x) => x.first));
    console.log(`${fields} fields (last entry ${lastName}); load average ${os.loadavg().map((l) => l.toFixed(2)).join(" ")}`);
    console.log(`  ${line("profile", rows.profile)}`);
    console.log(`  ${line("settings", rows.settings)}`);
    console.log(`  first form / settings: ${ratio.toFixed(2)}x`);
    const settingsFirst = median(rows.settings.map((x) => x.first));
    const settingsGap = Math.max(...rows.settings.map((x) => x.openGap));
    const bigShown = median(rows.big.map((x) => x.opened));
    const bigGap = Math.max(...rows.big.map((x) => x.openGap));
    console.log(
      `  ${bigTitle} (${bigCount} members, last entry ${bigLast}): last entry shown ${fmt(bigShown)} ms = ` +
        `${(bigShown / settingsFirst).toFixed(2)}x settings' first shown; longest frame gap ${fmt(bigGap)} ms = ` +
        `${(bigGap / settingsGap).toFixed(2)}x settings' longest; each opening (page shown/last entry shown/gap ms): ` +
        rows.big.map((x) => `${fmt(x.first)}/${fmt(x.opened)}/${fmt(x.openGap)}`).join(" "),
    );
    const each = (r) => r.map((x) => `${fmt(x.mounted)}/${fmt(x.first)}/${fmt(x.openGap)}/${fmt(x.scrollGap)}`).join(" ");
    console.log(`  each opening (form drawn/first shown/gap opening/gap scrolling ms): profile ${each(rows.profile)}; settings ${each(rows.settings)}`);
    console.log(
      `  web process VmRSS after each opening (MB, then after leaving): ${rss.map(([a, b]) => `${fmt(a)}/${fmt(b)}`).join(" ")}; ` +
        `fifth/first ${(rss.at(-1)[0] / rss[0][0]).toFixed(2)}x; before the first ${fmt(rssBefore)}, ` +
        `fifth/before ${(rss.at(-1)[0] / rssBefore).toFixed(2)}x`,
    );
    const kept = await app.run(COLLECT_CLOSED, OPENINGS);
    if (!kept.ok) throw new Error(JSON.stringify(kept));
    console.log(
      `  closed editors collected: ${kept.value.before} of ${OPENINGS} by the last figure, ` +
        `${kept.value.after} after ${kept.value.rounds} rounds of garbage (made after every figure)`,
    );
  } catch (e) {
    console.error(app.driverLog.join("").slice(-3000));
    throw e;
  } finally {
    await app.stop();
    keyring.stop();
    home.remove();
  }
}
fs.rmSync(dir, { recursive: true, force: true });
