// The desktop around the window, for the files that run under a real window manager: the user's clicks and
// keys (xdotool), another program's window to turn to (xmessage), and the launcher's activation token.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";

import { waitFor } from "./harness.mjs";

export function xdotool(...args) {
  const r = spawnSync("xdotool", args.map(String), { encoding: "utf8" });
  assert.equal(r.status, 0, `xdotool ${args.join(" ")}: ${r.stderr}`);
  return r.stdout.trim();
}

// The X window whose title is exactly `title`.
export function windowTitled(title) {
  return waitFor(() => {
    const r = spawnSync("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], { encoding: "utf8" });
    return r.status === 0 && r.stdout.trim().split("\n")[0];
  }, `the window "${title}"`);
}

export function activeWindow() {
  const r = spawnSync("xdotool", ["getactivewindow"], { encoding: "utf8" });
  return r.status === 0 ? r.stdout.trim() : "";
}

// Another program's window, in the top right corner of the 1920 × 1080 screen, beside ours.
export async function otherWindow() {
  const child = spawn("xmessage", ["-geometry", "200x100+1710+20", "-title", "Other program", "another program"], {
    stdio: "ignore",
  });
  const id = await windowTitled("Other program");
  return { id, close: () => child.kill("SIGTERM") };
}

// The user's own action in a window: a click into it (top left of its client area), which the window
// manager records as the user's time.
export function clickInto(id) {
  xdotool("mousemove", "--window", id, 20, 20, "click", 1);
}

// A launcher's token for a start the user asked for now. X server time is the monotonic clock in
// milliseconds, cut to 32 bits.
export function activationToken() {
  const now = (process.hrtime.bigint() / 1000000n) & 0xffffffffn;
  return `orvanel-e2e-${process.pid}-0_TIME${now}`;
}
