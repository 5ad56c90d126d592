// Starts the real program under WebKitWebDriver, one driver and one set of XDG folders per test, and
// keeps a screenshot of the window when a test fails.
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { Session } from "./webdriver.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = process.env.ORVANEL_ROOT ?? path.resolve(here, "../../..");
export const buildDir = process.env.ORVANEL_BUILD_DIR ?? path.join(root, "build");
export const binary = path.join(buildDir, "orvanel");
export const artifacts = process.env.ORVANEL_E2E_ARTIFACTS ?? path.join(buildDir, "e2e-artifacts");

// How long any wait of these tests waits: long enough for a busy two-core machine, since a slow step is no fault.
export const DEADLINE_MS = 60000;

// Runs `script` in the page until it answers something true; answers that. A script that fails is tried
// again (the page may be between two documents), and its last failure is the answer at the deadline.
export async function until(app, script, what, timeoutMs = DEADLINE_MS) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    let failure = null;
    try {
      const value = await app.session.execute(script);
      if (value) return value;
    } catch (e) {
      failure = e;
    }
    if (Date.now() > end) throw failure ?? new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// Scripts and paths the page checks share.
export const shows = (text) => `return document.body.innerText.includes(${JSON.stringify(text)})`;
export const button = (label) => `//button[normalize-space()=${JSON.stringify(label)}]`;

// The element `xpath` finds, once it is there: the pages answer asynchronously.
export async function element(app, xpath) {
  await until(app, `return !!document.evaluate(${JSON.stringify(xpath)}, document, null, 9, null).singleNodeValue`, xpath);
  return app.session.find(xpath);
}
export const click = async (app, xpath) => app.session.click(await element(app, xpath));

// Clicks until `done` holds: on a busy machine a click that lands while the list above it re-renders is lost.
export async function clickUntil(app, xpath, done, what) {
  for (let i = 0; ; i++) {
    if (await app.session.execute(done)) return;
    if (i === 5) throw new Error(`clicking ${xpath} did not lead to ${what}`);
    await click(app, xpath);
    try {
      await until(app, done, what, 3000);
      return;
    } catch {
      // clicked again
    }
  }
}

// Picks `option` in the select whose trigger `combobox` finds, until the trigger shows it and the list is gone.
// A select opened by a press ignores the next release that did not move the pointer, so a pick made while its
// list is drawn a frame late is lost; and the list, as it goes, gives the focus back to the trigger, so keys
// typed elsewhere before it has gone land on the trigger.
export async function choose(app, combobox, option) {
  const listed = "return !!document.querySelector('[role=listbox]')";
  const picked = `return !document.querySelector('[role=listbox]') &&
                    document.evaluate(${JSON.stringify(combobox)}, document, null, 9, null)
                      .singleNodeValue?.innerText.trim() === ${JSON.stringify(option)}`;
  for (let i = 0; ; i++) {
    if (await app.session.execute(picked)) return;
    if (i === 5) throw new Error(`the select ${combobox} did not take ${option}`);
    if (!(await app.session.execute(listed))) await clickUntil(app, combobox, listed, "the select's list");
    await click(app, `//*[@role='option'][normalize-space()=${JSON.stringify(option)}]`);
    try {
      await until(app, picked, option, 3000);
      return;
    } catch {
      // picked again
    }
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `check` until it answers something true; answers that.
export async function waitFor(check, what, timeoutMs = DEADLINE_MS) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// A home of its own: XDG data, config, cache and runtime folders under one temporary folder.
export function makeHome() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "orvanel-e2e-"));
  const env = {
    HOME: path.join(dir, "home"),
    XDG_DATA_HOME: path.join(dir, "data"),
    XDG_CONFIG_HOME: path.join(dir, "config"),
    XDG_CACHE_HOME: path.join(dir, "cache"),
    XDG_RUNTIME_DIR: path.join(dir, "runtime"),
  };
  const folders = Object.values(env);
  env.MESA_SHADER_CACHE_DISABLE = "true";
  for (const folder of folders) fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
  // WebKit's own helper processes may still be writing for a moment after the program ended.
  const remove = () => {
    try {
      fs.rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    } catch (e) {
      console.error(`left ${dir}: ${e.message}`);
    }
  };
  return { dir, env, remove };
}

// One run of the program: a driver of its own started with the home's environment, one session.
export class App {
  // `bin`: the program file to run (a copy, for a test that replaces it).
  static async start({ home, env = {}, name = "app", bin = binary } = {}) {
    const app = new App();
    app.home = home ?? makeHome();
    app.ownsHome = !home;
    app.exitFile = path.join(app.home.dir, `exit-${Date.now()}-${Math.random().toString(16).slice(2)}`);
    const port = await freePort();
    app.driverLog = [];
    app.driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
      env: {
        ...process.env,
        ...app.home.env,
        ...env,
        ORVANEL_E2E_BIN: bin,
        ORVANEL_E2E_EXIT_FILE: app.exitFile,
      },
      stdio: ["ignore", "pipe", "pipe"],
    });
    app.driver.stdout.on("data", (d) => app.driverLog.push(String(d)));
    app.driver.stderr.on("data", (d) => app.driverLog.push(String(d)));
    app.name = name;
    const base = `http://127.0.0.1:${port}`;
    await waitFor(async () => {
      try {
        const r = await fetch(`${base}/status`);
        return r.ok;
      } catch {
        return false;
      }
    }, "WebKitWebDriver");
    app.session = await Session.create(base, {
      "webkitgtk:browserOptions": { binary: path.join(here, "run-orvanel.sh"), args: ["--automation"] },
    });
    // Menus and dialogs open a frame after the click that asks for them; finding waits for them as a user would.
    await app.session.setTimeouts({ script: 20000, implicit: 10000 });
    await app.waitForPage();
    return app;
  }

  async waitForPage() {
    await waitFor(
      async () => (await this.session.execute("return document.readyState === 'complete' && !!window.__ORVANEL__;")),
      "the start page",
    );
  }

  // Calls a command through the page API; answers {ok, value} or {ok: false, error, type}.
  invoke(cmd, args = {}) {
    return this.session.executeAsync(
      `const [cmd, args, done] = arguments;
       window.__ORVANEL__.core.invoke(cmd, args).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error, type: typeof error }));`,
      cmd,
      args,
    );
  }

  // Runs an async function body in the page: `return await …` inside.
  run(body, ...args) {
    return this.session.executeAsync(
      `const done = arguments[arguments.length - 1];
       (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1)).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error: String(error && error.message || error) }));`,
      ...args,
    );
  }

  // What a failure message needs beyond the test's own words: how the program ended, if it has, and the
  // last lines it and its driver printed (a crash of the program shows only as a lost session otherwise).
  explain(e, lines = 40) {
    const status = fs.existsSync(this.exitFile) ? fs.readFileSync(this.exitFile, "utf8").trim() : "still running";
    const log = this.driverLog.join("").split("\n").slice(-lines).join("\n");
    e.message += `\n(program ${this.name}: exit status ${status}; its last output:\n${log})`;
    return e;
  }

  // Waits (at most `ms`) for running animations, such as a dialog's entrance, and then for two painted frames:
  // the driver's picture otherwise caught dialogs the test had just found in the page before they were painted.
  async settle(ms = 3000) {
    try {
      await this.session.executeAsync(
        `const [ms, done] = arguments;
         const deadline = Date.now() + ms;
         const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
         const wait = () => {
           const busy = document.getAnimations().some((a) => a.playState === "running");
           if (busy && Date.now() < deadline) setTimeout(wait, 50);
           else painted();
         };
         wait();`,
        ms,
      );
    } catch {
      // a window that cannot answer is pictured as it is
    }
  }

  // The driver's picture waits for the window's next painted update, and a window painted without a GPU
  // sends one only when something in it changes: a corner pixel, all but transparent, changes every frame
  // until the picture is taken.
  async screenshot(label) {
    await this.settle();
    await this.session
      .execute(
        `const dot = document.createElement("div");
         dot.style.cssText = "position:fixed;right:0;bottom:0;width:1px;height:1px;pointer-events:none;z-index:2147483647";
         document.documentElement.append(dot);
         let on = true, odd = false;
         const tick = () => { if (!on) return; dot.style.background = (odd = !odd) ? "rgb(0 0 0/0.004)" : "rgb(0 0 0/0.008)"; requestAnimationFrame(tick); };
         tick();
         window.__orvanelStopRepaint = () => { on = false; dot.remove(); };
         return true;`,
      )
      .catch(() => false);
    try {
      fs.mkdirSync(artifacts, { recursive: true });
      const file = path.join(artifacts, `${label.replace(/[^A-Za-z0-9._-]+/g, "_")}.png`);
      fs.writeFileSync(file, await this.session.screenshot());
      return file;
    } finally {
      await this.session.execute("window.__orvanelStopRepaint?.(); return true;").catch(() => false);
    }
  }

  // Closes window `main` as its close button would, and answers the program's exit status.
  async close() {
    try {
      await this.session.closeWindow();
    } catch {
      // The window is gone with the process; the driver may report the lost connection.
    }
    const status = await this.exitStatus();
    await this.stop();
    return status;
  }

  // Waits until the program has ended by itself and answers its exit status.
  async exitStatus(timeoutMs = DEADLINE_MS) {
    const status = await waitFor(() => fs.existsSync(this.exitFile) && fs.readFileSync(this.exitFile, "utf8").trim(),
                                 "the program to end", timeoutMs);
    return Number(status);
  }

  async stop() {
    try {
      await this.session.delete();
    } catch {
      // already gone
    }
    // Ending the session ends the program; wait for it, so that nothing writes into the home afterwards.
    try {
      await waitFor(() => fs.existsSync(this.exitFile), "the program to end", 15000);
    } catch {
      // reported by the test that needed it; the driver's end takes the program with it
    }
    if (this.driver.exitCode === null && this.driver.signalCode === null) {
      this.driver.kill("SIGTERM");
      await new Promise((r) => this.driver.once("exit", r));
    }
    if (this.ownsHome) this.home.remove();
  }
}

// Runs `body` with a started program; on failure the window's screenshot is kept in the artefacts folder.
export async function withApp(t, options, body) {
  const app = await App.start({ name: t.name, ...options });
  try {
    await body(app);
  } catch (e) {
    try {
      const file = await app.screenshot(`failed-${t.fullName ?? t.name}`);
      e.message += `\n(screenshot: ${file})`;
    } catch {
      // no window to take it from
    }
    throw app.explain(e);
  } finally {
    await app.stop();
  }
}

// A start of the program outside the driver, in `home` (without a display when asked, with `env` added);
// `ended` answers its exit code, signal and standard error once it has ended.
export function startProgram(home, args, { display = true, env: extra = {} } = {}) {
  const env = { ...process.env, ...home.env, ...extra };
  if (!display) {
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
  }
  const child = spawn(binary, args, { env, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const ended = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal, stderr })));
  return { child, ended };
}

// `promise`, or a failure naming `what` after `ms`.
export async function within(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms)));
  try {
    return await Promise.race([promise, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

// WebKit's page processes among the descendants of `rootPid`.
export function webProcesses(rootPid) {
  const processes = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const end = stat.lastIndexOf(")");
      processes.set(Number(entry), {
        name: stat.slice(stat.indexOf("(") + 1, end),
        parent: Number(stat.slice(end + 2).split(" ")[1]),
      });
    } catch {
      // ended meanwhile
    }
  }
  const below = (pid) => {
    for (let p = processes.get(pid)?.parent; p > 1; p = processes.get(p)?.parent) if (p === rootPid) return true;
    return false;
  };
  return [...processes].filter(([pid, { name }]) => name.startsWith("WebKitWebProces") && below(pid)).map(([pid]) => pid);
}
