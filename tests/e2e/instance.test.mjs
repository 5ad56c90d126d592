// One running instance per user, the links that later starts hand over, the scheme registration and the
// updater, with the real program.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { App, binary, makeHome, withApp } from "./lib/harness.mjs";
import { startServer } from "./lib/servers.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function envOf(home, { display = true } = {}) {
  const env = { ...process.env, ...home.env };
  if (!display) {
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
  }
  return env;
}

// A start of the program outside the driver; answers when it has ended.
function start(home, args, options) {
  const child = spawn(binary, args, { env: envOf(home, options), stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const ended = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal, stderr })));
  return { child, ended };
}

async function within(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms)));
  try {
    return await Promise.race([promise, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

test("later starts hand their links to the running program and end with 0", async (t) => {
  await withApp(t, {}, async (app) => {
    await app.run(`
      window.__links = [];
      await window.__ORVANEL__.event.listen("deep-link://new-url", (e) => window.__links.push(e.payload));
      return true;`);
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
      const later = await within(start(app.home, args, { display: i === 0 }).ended, 60000, `start ${args}`);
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

test("two starts at the same moment leave exactly one running instance", async () => {
  const home = makeHome();
  const both = [start(home, []), start(home, [])];
  try {
    const first = await within(Promise.race(both.map((s, i) => s.ended.then((r) => ({ ...r, i })))), 60000, "one start to end");
    assert.equal(first.code, 0, first.stderr);
    const survivor = both[1 - first.i];
    assert.equal(survivor.child.exitCode, null);
    // The survivor holds the instance: a further start, without a display, hands over to it.
    assert.equal((await within(start(home, [], { display: false }).ended, 60000, "a third start")).code, 0);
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
    const run = await within(start(home, []).ended, 60000, "the start");
    assert.equal(run.code, 101);
    assert.match(run.stderr, /^error while setting up the Orvanel shell: failed to register the orvanel URL scheme: [^\n]+\n$/);
  } finally {
    home.remove();
  }
});

// A local release feed over HTTPS with an authority of its own, and a release-signing key of the test's own.
function makeFeed(dir) {
  const openssl = (...args) => {
    const r = spawnSync("openssl", args, { cwd: dir, encoding: "utf8" });
    assert.equal(r.status, 0, r.stderr);
  };
  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"];
  openssl("req", "-x509", ...ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Orvanel test CA");
  openssl("req", ...ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1");
  fs.writeFileSync(path.join(dir, "ext.cnf"), "subjectAltName=IP:127.0.0.1\n");
  openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
          "server.pem", "-days", "2", "-extfile", "ext.cnf");
  const { publicKey, privateKey } = crypto.generateKeyPairSync("ed25519");
  return {
    ca: path.join(dir, "ca.pem"),
    tls: { key: fs.readFileSync(path.join(dir, "server.key")), cert: fs.readFileSync(path.join(dir, "server.pem")) },
    pubkey: publicKey.export({ type: "spki", format: "der" }).toString("base64"),
    sign: (data) => crypto.sign(null, data, privateKey).toString("base64"),
  };
}

test("the updater installs only a verified release, then ends the program with 0", async (t) => {
  const home = makeHome();
  const keys = makeFeed(home.dir);
  const program = path.join(home.dir, "bin", "orvanel");
  fs.mkdirSync(path.dirname(program));
  fs.copyFileSync(binary, program);
  const before = fs.readFileSync(program);
  const release = Buffer.from("#!/bin/sh\necho the next release\n");
  let signature = keys.sign(Buffer.from("other bytes"));
  const feed = await startServer((req, res) => {
    if (req.url === "/releases/latest/download/latest.json") {
      res.setHeader("content-type", "application/json");
      return res.end(JSON.stringify({
        version: "1.0.1",
        notes: "Fixes",
        pub_date: "2026-12-01T12:00:00Z",
        platforms: { "linux-x86_64": { url: `https://127.0.0.1:${feed.port}/download/orvanel`, signature } },
      }));
    }
    res.end(release);
  }, keys.tls);
  const env = {
    ORVANEL_TEST_UPDATER_FEED: `https://127.0.0.1:${feed.port}/releases/latest/download/latest.json`,
    ORVANEL_TEST_UPDATER_PUBKEY: keys.pubkey,
    ORVANEL_TEST_UPDATER_CA: keys.ca,
  };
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

    signature = keys.sign(release);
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
