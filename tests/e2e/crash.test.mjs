// The window's web process ends under the running program (the out-of-memory killer, a graphics fault): the
// pages come back by themselves, or, when it keeps ending, through our own error page or a later start.
// WebKit ends a driver's session when the page it drives crashes, so the program runs without the driver:
// each document it loads reports itself through the bridge to a server of the test (ORVANEL_TEST_PAGE_PROBE),
// and the person's click is xdotool's.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { randomBytes } from "node:crypto";
import { test } from "node:test";

import { startBackend } from "./lib/backend.mjs";
import { windowTitled, xdotool } from "./lib/desktop.mjs";
import { App, artifacts, buildDir, button, click, makeHome, startProgram, until, waitFor, webProcesses, within } from "./lib/harness.mjs";
import { startKeyring } from "./lib/keyring.mjs";

// The documents the program's window reported, in order (`reports`: each as it loaded; `all`: with the later
// reports of each document's changed text).
async function startProbe() {
  const reports = [];
  const all = [];
  const server = http.createServer((req, res) => {
    let body = "";
    req.on("data", (d) => (body += d));
    req.on("end", () => {
      try {
        const report = { ...JSON.parse(body), at: Date.now() };
        all.push(report);
        if (report.seq === 0) reports.push(report);
      } catch {
        // not a report
      }
      res.end("ok");
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { url: `http://127.0.0.1:${server.address().port}/report`, reports, all, close: () => server.close() };
}

const STOPPED = "The page stopped working";
const OAUTH_FAILED = "OAuth login failed. Please try again.";

// Ends the program's web processes as the out-of-memory killer would; answers when.
function killWebProcesses(program) {
  const pids = webProcesses(program.child.pid);
  assert.ok(pids.length > 0, "no web process found");
  for (const pid of pids) process.kill(pid, "SIGKILL");
  return Date.now();
}

function screenshot(label) {
  fs.mkdirSync(artifacts, { recursive: true });
  const file = path.join(artifacts, `${label}.png`);
  const r = spawnSync(path.join(buildDir, "tests/tools/orvanel-screenshot"), [file], { encoding: "utf8" });
  assert.equal(r.status, 0, `screenshot: ${r.stderr}`);
  return file;
}

test("a crashed web process brings the page back; crashing again shows our error page until Reload or a later start", async () => {
  const home = makeHome();
  const probe = await startProbe();
  const env = { ORVANEL_TEST_PAGE_PROBE: probe.url, ORVANEL_TEST_HTTP_SCOPE: "http://127.0.0.1:*/*" };
  const program = startProgram(home, [], { env });
  // The next report after `seen` reports, which must be a document of the given kind.
  let seen = 0;
  const next = async (what, kind, timeoutMs = 30000) => {
    const report = await waitFor(() => probe.reports[seen], what, timeoutMs);
    seen += 1;
    const isError = report.text.includes(STOPPED);
    assert.equal(isError, kind === "error", `${what}: ${JSON.stringify(report)}`);
    if (kind === "start") assert.equal(report.path, "/index.html", what);
    return report;
  };
  const crash = () => killWebProcesses(program);
  try {
    await next("the first start page", "start", 60000);

    // Back within 5 s of the crash, and it answers through the bridge (its report is a request of the host's).
    const first = crash();
    const back = await next("the start page after the first crash", "start");
    assert.ok(back.at - first < 5000, `back after ${back.at - first} ms`);

    // Again within 30 s: the error page, which comes again when its own process is killed too.
    crash();
    await next("the error page", "error");
    // The report comes as the document has loaded; the picture waits for it to be painted.
    await new Promise((r) => setTimeout(r, 1500));
    const picture = screenshot("crash-error-page");
    crash();
    const error = await next("the error page again", "error");

    // The person presses Reload.
    const window = await windowTitled("Orvanel");
    xdotool("mousemove", "--window", window, Math.round(error.reload.x), Math.round(error.reload.y), "click", 1);
    await next("the start page after Reload", "start");

    // Once more, and this time a later start brings the page back: it hands over and ends with 0.
    crash();
    await next("the error page after Reload", "error");
    const later = await within(startProgram(home, []).ended, 60000, "the later start");
    assert.deepEqual(later, { code: 0, signal: null, stderr: "" });
    await next("the start page after the later start", "start");
    console.log(`error page screenshot: ${picture}`);
  } finally {
    program.child.kill("SIGTERM");
    await program.ended;
    probe.close();
    home.remove();
  }
});

test("a signed-in page whose web process ends comes back signed in, with the person's data open", async (t) => {
  const home = makeHome();
  const keyring = await startKeyring(home);
  const backend = await startBackend({ dir: home.dir });
  const probe = await startProbe();
  t.after(async () => {
    probe.close();
    await backend.stop();
    keyring.stop();
    home.remove();
  });
  const env = { ...keyring.env, ORVANEL_TEST_BACKEND_BASE_URL: backend.baseUrl };
  const email = `crash.${randomBytes(4).toString("hex")}@example.com`;
  const password = "correct horse 1";

  // Signed up through the pages, with a profile of their own; the tokens stay in the keyring.
  const app = await App.start({ home, env, name: t.name });
  let before;
  try {
    await app.session.navigate("orvanel-app://localhost/auth/register");
    await click(app, button("Sign up with Email"));
    for (const [id, text] of Object.entries({ firstName: "Ada", lastName: "Lovelace", email, password, confirmPassword: password })) {
      await app.session.type(await app.session.find(`//input[@id=${JSON.stringify(id)}]`), text);
    }
    await click(app, button("Create account"));
    await until(app, 'return location.pathname === "/home"', "/home after registration");
    const profile = { "personal.fullName": "Ada Lovelace", "personal.dateOfBirth": "1815-12-10", "personal.phone": "021 555" };
    assert.equal((await app.invoke("save_profile_data", { profileJson: JSON.stringify(profile) })).ok, true);
    await app.session.navigate("orvanel-app://localhost/home");
    before = await until(app, `const m = /Information Profile\\s+All tabs\\s+(\\d+)%/.exec(document.body.innerText); return m && m[1] !== "0" && m[0]`, "the profile's completion");
  } finally {
    await app.stop();
  }

  // The program as a person starts it; the test sees its documents through the probe.
  const program = startProgram(home, [], {
    env: { ...env, ORVANEL_TEST_PAGE_PROBE: probe.url, ORVANEL_TEST_HTTP_SCOPE: "http://127.0.0.1:*/*" },
  });
  try {
    await seeItComeBack(home, program, probe, email, before);
  } finally {
    program.child.kill("SIGTERM");
    await program.ended;
  }
});

// The document after the start shows `email` signed in with the completion `before`; after a refused link and
// the web process's end, the next one does again, without the sign-in card and without the refusal again.
async function seeItComeBack(home, program, probe, email, before) {
  const signedIn = (r) => r.path === "/home" && r.text.includes(email) && r.text.includes(before);
  const documentOf = async (what, after) => {
    const first = await waitFor(() => probe.all.find((r) => r.seq === 0 && r.at > after), `${what}: its first report`);
    const shown = await waitFor(() => probe.all.find((r) => r.doc === first.doc && signedIn(r)), `${what}: signed in with the data`)
      .catch((e) => {
        e.message += `; it showed ${JSON.stringify(probe.all.filter((r) => r.doc === first.doc).map((r) => [r.path, r.text.slice(0, 200)]))}`;
        throw e;
      });
    // Nothing between its loading and the home screen was the sign-in card.
    const seen = probe.all.filter((r) => r.doc === first.doc && r.seq <= shown.seq);
    assert.equal(seen.some((r) => r.text.includes("Welcome back")), false, `${what} showed the sign-in card`);
    return shown;
  };
  const start = await documentOf("the start", 0);
  // A sign-in link this program did not start is refused with a toast, and the person stays signed in.
  const later = await within(startProgram(home, ["orvanel://auth/callback?code=bogus"], { display: false }).ended, 60000, "the later start");
  assert.equal(later.code, 0);
  await waitFor(() => probe.all.find((r) => r.doc === start.doc && r.text.includes(OAUTH_FAILED) && signedIn(r)), "the refusal toast");

  const crashed = killWebProcesses(program);
  const back = await documentOf("the page after its web process ended", crashed);
  // The link was handled in the document before: the new one does not apply it again.
  await new Promise((r) => setTimeout(r, 3000));
  assert.equal(probe.all.some((r) => r.doc === back.doc && r.text.includes(OAUTH_FAILED)), false, "the toast came again");
  console.log(`after the crash: ${screenshot("crash-signed-in-reload")}`);
}
