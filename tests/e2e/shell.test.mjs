// The real program in a real window under Xvfb, driven through WebKitWebDriver.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { App, binary, makeHome, withApp } from "./lib/harness.mjs";
import { startServer } from "./lib/servers.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test("window main shows our pages from their own secure origin", async (t) => {
  await withApp(t, {}, async (app) => {
    assert.deepEqual(await app.invoke("plugin:window|title"), { ok: true, value: "Orvanel" });
    assert.deepEqual(await app.invoke("plugin:window|inner_size"), { ok: true, value: { width: 1400, height: 900 } });
    const page = await app.run(`
      const key = await crypto.subtle.generateKey({ name: "AES-GCM", length: 256 }, false, ["encrypt", "decrypt"]);
      const iv = crypto.getRandomValues(new Uint8Array(12));
      const sealed = await crypto.subtle.encrypt({ name: "AES-GCM", iv }, key, new TextEncoder().encode("secret"));
      const opened = new TextDecoder().decode(await crypto.subtle.decrypt({ name: "AES-GCM", iv }, key, sealed));
      return { origin: location.origin, secure: isSecureContext, opened, title: document.title };`);
    assert.deepEqual(page, { ok: true, value: { origin: "orvanel-app://localhost", secure: true, opened: "secret", title: "Orvanel" } });
  });
});

test("every granted read-only query answers in its shape", async (t) => {
  await withApp(t, {}, async (app) => {
    const point = (v) => Object.keys(v).length === 2 && Number.isInteger(v.x) && Number.isInteger(v.y);
    // Xvfb's one screen, 1920 × 1080 at scale 1; its name is the X server's to choose.
    const screen = (m) => {
      if (m === null || !(m.name === null || typeof m.name === "string")) return false;
      try {
        assert.deepEqual({ ...m, name: 0 }, { name: 0, size: { width: 1920, height: 1080 }, position: { x: 0, y: 0 }, scaleFactor: 1 });
        return true;
      } catch {
        return false;
      }
    };
    const cases = [
      ["plugin:window|is_maximizable", {}, (v) => v === true],
      ["plugin:window|is_minimizable", {}, (v) => v === true],
      ["plugin:window|is_closable", {}, (v) => v === true],
      ["plugin:window|is_enabled", {}, (v) => v === true],
      ["plugin:window|is_always_on_top", {}, (v) => v === false],
      ["plugin:window|theme", {}, (v) => v === "light"],
      ["plugin:window|inner_position", {}, point],
      ["plugin:window|outer_position", {}, point],
      ["plugin:window|cursor_position", {}, point],
      ["plugin:window|current_monitor", {}, screen],
      ["plugin:window|primary_monitor", {}, (v) => v === null || screen(v)],
      ["plugin:window|available_monitors", {}, (v) => Array.isArray(v) && v.length === 1 && screen(v[0])],
      ["plugin:window|monitor_from_point", { x: 1919.5, y: 0 }, screen],
      ["plugin:window|monitor_from_point", { x: 1920, y: 10 }, (v) => v === null],
      ["plugin:window|get_all_windows", {}, (v) => JSON.stringify(v) === '["main"]'],
      ["plugin:app|bundle_type", {}, (v) => v === null],
      ["plugin:app|register_listener", { event: "x", handler: 1 }, (v) => v === null],
      ["plugin:app|remove_listener", { event: "x", id: 1 }, (v) => v === null],
    ];
    for (const [cmd, args, shape] of cases) {
      const answer = await app.invoke(cmd, args);
      assert.ok(answer.ok && shape(answer.value), `${cmd} ${JSON.stringify(args)}: ${JSON.stringify(answer)}`);
    }
    assert.deepEqual(await app.invoke("plugin:window|monitor_from_point", { x: "1" }), {
      ok: false,
      error: "invalid args `x` for command `monitor_from_point`: expected a number",
      type: "string",
    });
  });
});

test("commands go through the real bridge and refusals carry plain texts", async (t) => {
  await withApp(t, {}, async (app) => {
    const dataDir = await app.invoke("get_data_dir_cmd");
    assert.deepEqual(dataDir, { ok: true, value: path.join(app.home.env.XDG_DATA_HOME, "Orvanel", "data") });
    assert.deepEqual(await app.invoke("nope"), { ok: false, error: "Command nope not found", type: "string" });
    for (const name of ["plugin:deep-link|register", "plugin:deep-link|is_registered", "plugin:process|restart"]) {
      assert.deepEqual(await app.invoke(name, { scheme: "orvanel" }), {
        ok: false,
        error: `Command ${name} not allowed by ACL`,
        type: "string",
      });
    }
    assert.deepEqual(await app.invoke("plugin:deep-link|get_current"), { ok: true, value: null });
    // A message that is not JSON, posted past the page API, still gets its one answer.
    const raw = await app.run(`
      const answer = await window.webkit.messageHandlers.orvanel.postMessage("{not json");
      return JSON.parse(answer);`);
    assert.equal(raw.ok, true);
    assert.equal(raw.value.ok, false);
    assert.equal(typeof raw.value.error, "string");
    // Without the run's token nothing is served.
    const tokenless = await app.run(`
      return JSON.parse(await window.webkit.messageHandlers.orvanel.postMessage(
        JSON.stringify({ cmd: "get_data_dir_cmd", args: {} })));`);
    assert.deepEqual(tokenless.value, { ok: false, error: "Command get_data_dir_cmd not allowed by ACL" });
  });
});

test("a listener gets the events the host emits, and none after unlisten", async (t) => {
  await withApp(t, {}, async (app) => {
    const result = await app.run(`
      const got = [];
      const unlisten = await window.__ORVANEL__.event.listen("deep-link://new-url", (e) => got.push(e.payload));
      await window.__ORVANEL__.core.invoke("plugin:event|emit", { event: "deep-link://new-url", payload: ["orvanel://a\u2028b"] });
      await new Promise((r) => setTimeout(r, 300));
      await unlisten();
      await window.__ORVANEL__.core.invoke("plugin:event|emit", { event: "deep-link://new-url", payload: ["orvanel://late"] });
      await new Promise((r) => setTimeout(r, 300));
      return got;`);
    assert.deepEqual(result, { ok: true, value: [["orvanel://a\u2028b"]] });
  });
});

test("navigations, frames and windows of other origins are blocked", async (t) => {
  const other = await startServer();
  try {
    await withApp(t, {}, async (app) => {
      const target = `http://127.0.0.1:${other.port}`;
      const framed = await app.run(`
        const frame = document.createElement("iframe");
        frame.src = "${target}/frame";
        document.body.appendChild(frame);
        await new Promise((r) => setTimeout(r, 1500));
        return { opened: window.open("${target}/popup") === null };`);
      assert.deepEqual(framed, { ok: true, value: { opened: true } });
      await app.session.execute(`setTimeout(() => { location.href = "${target}/navigate"; }, 0); return true;`);
      await sleep(1500);
      assert.equal(await app.session.execute("return location.origin"), "orvanel-app://localhost");
      // A page of our own origin in a frame is fine.
      const own = await app.run(`
        const frame = document.createElement("iframe");
        frame.src = "/404";
        document.body.appendChild(frame);
        await new Promise((r) => frame.onload = r);
        return frame.contentDocument.location.pathname;`);
      assert.deepEqual(own, { ok: true, value: "/404" });
      assert.equal(other.connections(), 0);
    });
  } finally {
    await other.close();
  }
});

test("HTTP through the bridge stays inside the scope; the page's own fetch carries our origin", async (t) => {
  const outside = await startServer();
  const scoped = await startServer((req, res) => {
    if (req.url === "/out") {
      res.writeHead(302, { location: `http://127.0.0.1:${outside.port}/stolen` });
      return res.end();
    }
    res.writeHead(200, {
      "content-type": "application/json",
      "access-control-allow-origin": req.headers.origin ?? "*",
      "access-control-allow-credentials": "true",
    });
    res.end(JSON.stringify({ path: req.url }));
  });
  try {
    const env = { ORVANEL_TEST_HTTP_SCOPE: `http://localhost:${scoped.port}/*` };
    await withApp(t, { env }, async (app) => {
      const refuse = (url) =>
        app.run(`
          try { await window.__ORVANEL__.http.fetch(${JSON.stringify(url)}); return "sent"; }
          catch (e) { return String(e); }`);
      const outsideUrl = `http://127.0.0.1:${outside.port}/`;
      assert.deepEqual(await refuse(outsideUrl), { ok: true, value: `url not allowed on the configured scope: ${outsideUrl}` });
      const tricky = `http://localhost:4001@127.0.0.1:${outside.port}/`;
      assert.deepEqual(await refuse(tricky), { ok: true, value: `url not allowed on the configured scope: ${tricky}` });
      assert.deepEqual(await refuse(`http://localhost:${scoped.port}/out`), {
        ok: true,
        value: `url not allowed on the configured scope: http://127.0.0.1:${outside.port}/stolen`,
      });

      const bridged = await app.run(`
        const r = await window.__ORVANEL__.http.fetch("http://localhost:${scoped.port}/api/v1/x", {
          method: "POST", headers: { authorization: "Bearer t", "content-type": "application/json" }, body: "{\\"a\\":1}" });
        return { status: r.status, type: r.headers.get("content-type"), body: await r.json() };`);
      assert.deepEqual(bridged, { ok: true, value: { status: 200, type: "application/json", body: { path: "/api/v1/x" } } });
      const sent = scoped.requests.find((r) => r.url === "/api/v1/x");
      assert.equal(sent.method, "POST");
      assert.equal(sent.headers.authorization, "Bearer t");
      assert.equal(sent.body, '{"a":1}');

      const own = await app.run(`
        const r = await fetch("http://localhost:${scoped.port}/own", { credentials: "include" });
        return (await r.json()).path;`);
      assert.deepEqual(own, { ok: true, value: "/own" });
      assert.equal(scoped.requests.find((r) => r.url === "/own").headers.origin, "orvanel-app://localhost");
      assert.equal(outside.connections(), 0);
    });
  } finally {
    await outside.close();
    await scoped.close();
  }
});

test("URL opening checks the pattern and hands a match to the desktop's opener as one argument", async (t) => {
  const home = makeHome();
  const bin = path.join(home.dir, "bin");
  const record = path.join(home.dir, "opened.txt");
  fs.mkdirSync(bin);
  fs.writeFileSync(path.join(bin, "xdg-open"), `#!/bin/sh\nfor a in "$@"; do printf '%s\\n' "$a" >> '${record}'; done\n`, { mode: 0o755 });
  try {
    await withApp(t, { home, env: { PATH: `${bin}:${process.env.PATH}` } }, async (app) => {
      const refusal =
        "Scoped command argument at position 0 was found, but failed regex validation ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+";
      for (const target of ["file:///etc/passwd", "https://a"]) {
        assert.deepEqual(await app.invoke("plugin:shell|open", { path: target }), { ok: false, error: refusal, type: "string" });
      }
      // A target this long once ended the program; it is refused unread, and the program answers on.
      const long = "https://" + "a".repeat(60000);
      assert.deepEqual(await app.invoke("plugin:shell|open", { path: long }), { ok: false, error: "URL too long", type: "string" });
      assert.deepEqual(await app.invoke("plugin:shell|open", { path: "https://ab/x y;$(id)" }), { ok: true, value: null });
      // The opener writes its record while the command has already answered: wait for the whole line.
      const line = "https://ab/x y;$(id)\n";
      const read = () => (fs.existsSync(record) ? fs.readFileSync(record, "utf8") : "");
      for (let i = 0; i < 200 && read() !== line; i++) await sleep(50);
      assert.equal(read(), line);
    });
  } finally {
    home.remove();
  }
});

test("local storage outlives a restart, and closing ends the program with 0 even with a transfer blocked", async (t) => {
  const silent = await startServer(() => {});  // never answers
  const home = makeHome();
  try {
    const value = `kept-${Date.now()}`;
    const first = await App.start({ home, env: { ORVANEL_TEST_HTTP_SCOPE: `http://localhost:${silent.port}/*` } });
    try {
      await first.run(`
        window.__ORVANEL__.http.fetch("http://localhost:${silent.port}/hang").catch(() => {});
        localStorage.setItem("kept", ${JSON.stringify(value)});
        return true;`);
      for (let i = 0; i < 100 && silent.connections() === 0; i++) await sleep(50);
      assert.equal(silent.connections(), 1, "the transfer is under way");
    } catch (e) {
      await first.stop();
      throw e;
    }
    assert.equal(await first.close(), 0);

    await withApp(t, { home }, async (second) => {
      assert.equal(await second.session.execute(`return localStorage.getItem("kept")`), value);
    });
  } finally {
    home.remove();
    await silent.close();
  }
});

test("without a display the start fails with 101 and one line", () => {
  const home = makeHome();
  try {
    const env = { ...process.env, ...home.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const run = spawnSync(binary, [], { env, encoding: "utf8", timeout: 60000 });
    assert.equal(run.status, 101);
    assert.match(run.stderr, /^error while running the Orvanel shell: .+\n$/);
  } finally {
    home.remove();
  }
});
