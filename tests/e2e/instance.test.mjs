// One running instance per user, the links that later starts hand over, the scheme registration and the
// updater, with the real program.
import assert from "node:assert/strict";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { test } from "node:test";

import { activationToken, windowTitled, xdotool } from "./lib/desktop.mjs";
import { makeFeed, startFeed } from "./lib/feed.mjs";
import { App, binary, makeHome, startProgram, waitFor, webProcesses, within, withApp } from "./lib/harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The page keeps the payload of every link event in window.__links.
const collectLinks = (app) =>
  app.run(`
    window.__links = [];
    await window.__ORVANEL__.event.listen("deep-link://new-url", (e) => window.__links.push(e.payload));
    return true;`);

test("later starts hand their links to the running program and end with 0", async (t) => {
  await withApp(t, {}, async (app) => {
    await collectLinks(app);
    const auth = "orvanel://auth/callback?accessToken=a&refreshToken=b";
    // [arguments, events they add, current links afterwards]; the first start keeps its display.
    const cases = [
      [[auth], [[auth], [auth]], [auth]],
      [["--flag", "orvanel://x"], [["orvanel://x"]], [auth]],
      [["orvanel://a", "orvanel://b"], [["orvanel://a"]], [auth]],
      [["ORVANEL://x"], [["orvanel://x"]], ["orvanel://x"]],
      [[], [], ["orvanel://x"]],
      [["--x", "orvanel://"], [["orvanel://"]], ["orvanel://x"]],
      [["--flag", "orvanel://p|q"], [["orvanel://p|q"]], ["orvanel://x"]],
    ];
    const expected = [];
    for (const [i, [args, events, current]] of cases.entries()) {
      const later = await within(startProgram(app.home, args, { display: i === 0 }).ended, 60000, `start ${args}`);
      assert.deepEqual(later, { code: 0, signal: null, stderr: "" }, JSON.stringify(args));
      expected.push(...events);
      for (let n = 0; n < 100 && (await app.session.execute("return window.__links.length")) < expected.length; n++) {
        await sleep(50);
      }
      assert.deepEqual(await app.invoke("plugin:deep-link|get_current"), { ok: true, value: current }, JSON.stringify(args));
    }
    await sleep(300);
    assert.deepEqual(await app.session.execute("return window.__links"), expected);
    assert.deepEqual(await app.invoke("plugin:window|title"), { ok: true, value: "Orvanel" });
  });
});

test("a minimised window stays minimised and still gets the links of later starts", async (t) => {
  await withApp(t, {}, async (app) => {
    await collectLinks(app);
    xdotool("windowminimize", await windowTitled("Orvanel"));
    await waitFor(async () => (await app.invoke("plugin:window|is_minimized")).value === true, "the window to be minimised");
    const links = ["orvanel://a", "orvanel://b"];
    for (const [i, link] of links.entries()) {
      const env = i === 0 ? {} : { DESKTOP_STARTUP_ID: activationToken() };
      const later = await within(startProgram(app.home, ["--x", link], { env }).ended, 60000, link);
      assert.equal(later.code, 0, later.stderr);
      await waitFor(async () => (await app.session.execute("return window.__links.length")) > i, `the event of ${link}`);
    }
    await sleep(500);
    assert.deepEqual(await app.session.execute("return window.__links"), links.map((l) => [l]));
    assert.deepEqual(await app.invoke("plugin:window|is_minimized"), { ok: true, value: true });
    assert.deepEqual(await app.invoke("plugin:window|is_focused"), { ok: true, value: false });
  });
});

// A process's CPU time so far (clock ticks) and resident size (bytes).
function usage(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  const rss = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
  return { ticks: Number(fields[11]) + Number(fields[12]), rss: Number(rss[1]) * 1024 };
}

// Waits until `pid` used less than 3 ticks in a whole second; the time that took.
async function idle(pid, what) {
  const started = Date.now();
  let last = usage(pid).ticks;
  await waitFor(async () => {
    await sleep(1000);
    const now = usage(pid).ticks;
    const quiet = now - last < 3;
    last = now;
    return quiet;
  }, what, 120000);
  return Date.now() - started - 1000;
}

// One later start's hand-over as it goes over the socket; resolves once the running program answered.
function handOver(socket, args) {
  return new Promise((resolve, reject) => {
    const c = net.createConnection(socket, () => c.end(["/", "", "/opt/orvanel", ...args].map((a) => `${a}\0`).join("")));
    c.once("data", (d) => (d[0] === 1 ? resolve() : reject(new Error(`answered ${d[0]}`))));
    c.once("error", reject);
  });
}

test("a flood of hand-overs reaches the page as the newest few and leaves its process as it was", async (t) => {
  await withApp(t, {}, async (app) => {
    await collectLinks(app);
    const [web] = webProcesses(app.driver.pid);
    assert.ok(web, "the window's web process");
    const socket = path.join(app.home.env.XDG_RUNTIME_DIR, "com.orvanel.app", "instance.sock");
    await idle(web, "the page to settle");
    const start = usage(web);
    const senders = 8;
    const flood = (each, tag) =>
      Promise.all(
        Array.from({ length: senders }, async (_, s) => {
          for (let i = 0; i < each; i++) await handOver(socket, [`orvanel://auth/callback?code=${tag}${s}-${i}`]);
        }),
      );
    // A first, smaller flood: what the page's engine sets up once for code it runs often (its compiled
    // code) is there before the measured one.
    await flood(125, "warm-up-");
    await idle(web, "the web process to go idle after the first flood");
    const warmed = usage(web);
    const each = 1250;
    const sent = Date.now();
    await flood(each, "");
    const answered = Date.now() - sent;
    const quietAfter = await idle(web, "the web process to go idle");
    const after = usage(web);
    const links = await app.session.execute("return window.__links");
    const mib = (u) => (u.rss / 2 ** 20).toFixed(1);
    t.diagnostic(`answered in ${answered} ms; web process idle ${quietAfter} ms later; ${links.length} events; ` +
      `resident ${mib(start)} → ${mib(warmed)} (first flood) → ${mib(after)} MiB`);
    // Two events a hand-over would be 22,000; the page got the newest few of each moment instead.
    assert.ok(links.length > 0 && links.length < 2000, `${links.length} events`);
    const last = links.at(-1)[0];
    assert.ok(Array.from({ length: senders }, (_, s) => `orvanel://auth/callback?code=${s}-${each - 1}`).includes(last), last);
    assert.ok(after.rss < warmed.rss + 10 * 2 ** 20, `resident ${mib(warmed)} → ${mib(after)} MiB`);
  });
});

test("a handed-over link reaches one document; a new document does not get it again", async (t) => {
  await withApp(t, {}, async (app) => {
    const link = "orvanel://auth/callback?code=bogus";
    assert.equal((await within(startProgram(app.home, [link], { display: false }).ended, 60000, "the later start")).code, 0);
    const toast = `return [...document.querySelectorAll("[data-sonner-toast]")].some((e) => e.innerText.includes("OAuth login failed. Please try again."))`;
    await waitFor(async () => await app.session.execute(toast), "the refusal toast");
    assert.deepEqual(await app.invoke("plugin:deep-link|get_current"), { ok: true, value: [link] });

    await app.session.navigate("orvanel-app://localhost/");
    await app.waitForPage();
    assert.deepEqual(await app.invoke("plugin:deep-link|get_current"), { ok: true, value: null });
    await sleep(1500);
    assert.equal(await app.session.execute(toast), false);
  });
});

test("a later start waiting on its hand-over runs no thread of its own but the main one", async () => {
  const home = makeHome();
  const first = startProgram(home, []);
  let later;
  try {
    const socket = path.join(home.env.XDG_RUNTIME_DIR, "com.orvanel.app", "instance.sock");
    await waitFor(() => fs.existsSync(socket), "the running program's socket", 60000);
    first.child.kill("SIGSTOP");  // it takes the connection but never answers
    later = startProgram(home, ["orvanel://x"], { display: false });
    // Blocked reading the answer from the socket.
    await waitFor(() => /unix/.test(fs.readFileSync(`/proc/${later.child.pid}/wchan`, "utf8")), "the later start to wait");
    // Beside the main thread only JavaScriptCore's allocator scavenger, which the library starts while it
    // loads, before main runs; the program's own workers start on first use.
    const tasks = fs.readdirSync(`/proc/${later.child.pid}/task`);
    assert.equal(tasks.length, 2, `threads: ${tasks}`);
    assert.ok(tasks.includes(String(later.child.pid)));
    first.child.kill("SIGCONT");
    assert.deepEqual(await within(later.ended, 60000, "the later start"), { code: 0, signal: null, stderr: "" });
  } finally {
    first.child.kill("SIGCONT");
    first.child.kill("SIGTERM");
    await first.ended;
    if (later && later.child.exitCode === null) later.child.kill("SIGTERM");
    home.remove();
  }
});

test("two starts at the same moment leave exactly one running instance", async () => {
  const home = makeHome();
  const both = [startProgram(home, []), startProgram(home, [])];
  try {
    const first = await within(Promise.race(both.map((s, i) => s.ended.then((r) => ({ ...r, i })))), 60000, "one start to end");
    assert.equal(first.code, 0, first.stderr);
    const survivor = both[1 - first.i];
    assert.equal(survivor.child.exitCode, null);
    // The survivor holds the instance: a further start, without a display, hands over to it.
    assert.equal((await within(startProgram(home, [], { display: false }).ended, 60000, "a third start")).code, 0);
    assert.equal(survivor.child.exitCode, null);
  } finally {
    for (const s of both) if (s.child.exitCode === null && s.child.signalCode === null) s.child.kill("SIGTERM");
    await Promise.all(both.map((s) => s.ended));
    home.remove();
  }
});

test("a scheme registration that cannot be written ends the start with 101 and one line", async () => {
  const home = makeHome();
  try {
    // A file where the folder of desktop entries belongs: not writable, even for root.
    fs.writeFileSync(path.join(home.env.XDG_DATA_HOME, "applications"), "");
    const run = await within(startProgram(home, []).ended, 60000, "the start");
    assert.equal(run.code, 101);
    assert.match(run.stderr, /^error while setting up the Orvanel shell: failed to register the orvanel URL scheme: [^\n]+\n$/);
  } finally {
    home.remove();
  }
});

test("the updater installs only a verified release, then ends the program with 0", async (t) => {
  const home = makeHome();
  const keys = makeFeed(home.dir);
  const program = path.join(home.dir, "bin", "orvanel");
  fs.mkdirSync(path.dirname(program));
  fs.copyFileSync(binary, program);
  const before = fs.readFileSync(program);
  const release = Buffer.from("#!/bin/sh\necho the next release\n");
  let signature = keys.sign(Buffer.from("other bytes"));
  const { feed, env } = await startFeed(keys, { version: "1.0.1", release: () => release, signature: () => signature });
  const app = await App.start({ home, env, bin: program, name: t.name });
  try {
    const install = `
      const events = [];
      const update = await window.__ORVANEL__.updater.check();
      try {
        await update.downloadAndInstall((e) => events.push(e.event));
        return { version: update.version, events, answered: true };
      } catch (e) {
        await new Promise((r) => setTimeout(r, 300));
        return { version: update.version, events, error: String(e) };
      }`;
    const refused = await app.run(install);
    assert.equal(refused.ok, true, refused.error);
    assert.equal(refused.value.version, "1.0.1");
    assert.equal(refused.value.error, "Update failed: the release signature does not match");
    assert.equal(refused.value.events[0], "Started");
    assert.equal(refused.value.events.at(-1), "Finished");
    assert.ok(refused.value.events.slice(1, -1).every((e) => e === "Progress"));
    assert.ok(before.equals(fs.readFileSync(program)), "nothing replaced");
    assert.deepEqual(fs.readdirSync(path.dirname(program)), ["orvanel"]);

    signature = keys.signRelease("1.0.1", release);
    app.run(install).catch(() => {});  // never answered: the program ends
    assert.equal(await app.exitStatus(), 0);
    assert.ok(release.equals(fs.readFileSync(program)), "the program file is the release");
    assert.equal(fs.statSync(program).mode & 0o777, 0o755);
  } finally {
    await app.stop();
    await feed.close();
    home.remove();
  }
});
