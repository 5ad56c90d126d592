// A small data partition of a test's own: a tmpfs in a private mount namespace (root only, as the e2e run is),
// put over a home's data and config folders. The program runs inside it through `bin`; the test reads and
// writes its files through `inside`, and `fill` leaves no byte free on it, as a full disk would.
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { binary, waitFor } from "./harness.mjs";

const FOLDERS = ["XDG_DATA_HOME", "XDG_CONFIG_HOME"];

// `home`: from makeHome (its folders' present contents are copied onto the partition); `size`: tmpfs's size
// option. Answers { bin, inside(file), fill(), free(), stop() }; `bin` goes to App.start({ bin }) or spawn.
export async function dataPartition(home, { size = "16m", folders = FOLDERS, program = binary } = {}) {
  const mount = path.join(home.dir, "partition");
  fs.mkdirSync(mount, { recursive: true });
  const ready = path.join(home.dir, "partition-ready");
  const setUp = [
    "set -e",
    `mount -t tmpfs -o size=${size},mode=0700 orvanel-e2e "$1"`,
    "m=$1; r=$2; shift 2",
    // Each folder's contents move onto the partition and the partition's copy is put over the folder.
    'for f in "$@"; do n=$(basename "$f"); cp -a "$f" "$m/$n"; mount --bind "$m/$n" "$f"; done',
    'echo up > "$r"',
    "exec sleep infinity",
  ].join("\n");
  const targets = folders.map((name) => home.env[name]);
  const holder = spawn("unshare", ["-m", "--propagation", "private", "sh", "-c", setUp, "sh", mount, ready, ...targets], {
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  holder.stderr.on("data", (d) => (stderr += d));
  const ended = new Promise((r) => holder.once("exit", r));
  await Promise.race([
    waitFor(() => fs.existsSync(ready), "the data partition"),
    ended.then(() => {
      throw new Error(`the data partition could not be set up: ${stderr}`);
    }),
  ]);
  const pid = holder.pid;
  // What the program runs: the program itself, inside the namespace (its web processes are started from there).
  const bin = path.join(home.dir, "run-in-partition");
  fs.writeFileSync(bin, `#!/bin/sh\nexec nsenter -t ${pid} -m -- ${JSON.stringify(program)} "$@"\n`, { mode: 0o755 });
  // The namespace's view of a path, from outside it.
  const inside = (file) => path.join(`/proc/${pid}/root`, file);
  const filler = inside(path.join(mount, "filler"));
  return {
    bin,
    inside,
    // Writes one file until the partition has no byte left.
    fill() {
      const fd = fs.openSync(filler, "a");
      const chunk = Buffer.alloc(1 << 16);
      try {
        for (;;) fs.writeSync(fd, chunk);
      } catch (e) {
        if (e.code !== "ENOSPC") throw e;
      } finally {
        fs.closeSync(fd);
      }
    },
    free() {
      fs.rmSync(filler, { force: true });
    },
    // Ends the namespace's holder; the tmpfs goes once nothing runs inside it any more.
    async stop() {
      if (holder.exitCode === null && holder.signalCode === null) {
        holder.kill("SIGTERM");
        await ended;
      }
    },
  };
}
