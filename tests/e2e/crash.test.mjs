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
import { test } from "node:test";

import { windowTitled, xdotool } from "./lib/desktop.mjs";
import { artifacts, buildDir, makeHome, startProgram, waitFor, webProcesses, within } from "./lib/harness.mjs";

// The documents the program's window reported, in order.
async function startProbe() {
  const reports = [];
  const server = http.createServer((req, res) => {
    let body = "";
    req.on("data", (d) => (body += d));
    req.on("end", () => {
      try {
        reports.push({ ...JSON.parse(body), at: Date.now() });
      } catch {
        // not a report
      }
      res.end("ok");
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { url: `http://127.0.0.1:${server.address().port}/report`, reports, close: () => server.close() };
}

const STOPPED = "The page stopped working";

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
  const crash = () => {
    const pids = webProcesses(program.child.pid);
    assert.ok(pids.length > 0, "no web process found");
    for (const pid of pids) process.kill(pid, "SIGKILL");
    return Date.now();
  };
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
