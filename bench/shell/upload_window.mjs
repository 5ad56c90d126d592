// Uploads from the page to the stored record in the real window, each size next to its floor measured in
// the same rounds: one AES-256-GCM seal of the same bytes (node's OpenSSL) plus temp file, write, fsync,
// rename and folder fsync. Also the peak VmRSS above idle of the program and of its web process during the
// largest upload (sampled every 20 ms), and the longest gap between animation frames during each upload.
// Needs a display and the test environment of scripts/test:
//   xvfb-run -a node bench/shell/upload_window.mjs [rounds]
import { createCipheriv, randomBytes } from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { App, makeHome } from "../../tests/e2e/lib/harness.mjs";
import { startKeyring } from "../../tests/e2e/lib/keyring.mjs";
import { processes, rssMb } from "./processes.mjs";

const MiB = 1 << 20;
const SIZES = [1 * MiB, 10 * MiB, 100 * MiB].map((n) => Math.min(n, 104_857_600));
const rounds = Number(process.argv[2] ?? 5);

function floorMs(size, dir) {
  const plain = randomBytes(size);
  const target = path.join(dir, "floor.bin");
  const t0 = performance.now();
  const nonce = randomBytes(12);
  const cipher = createCipheriv("aes-256-gcm", randomBytes(32), nonce);
  const sealed = Buffer.concat([nonce, cipher.update(plain), cipher.final(), cipher.getAuthTag()]);
  const temp = `${target}.tmp`;
  const fd = fs.openSync(temp, "wx", 0o600);
  fs.writeSync(fd, sealed);
  fs.fsyncSync(fd);
  fs.closeSync(fd);
  fs.renameSync(temp, target);
  const dirFd = fs.openSync(dir, "r");
  fs.fsyncSync(dirFd);
  fs.closeSync(dirFd);
  const ms = performance.now() - t0;
  fs.rmSync(target);
  return ms;
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

const home = makeHome();
const keyring = await startKeyring(home);
const app = await App.start({ name: "upload-figures", home, env: keyring.env, ...(process.env.UPLOAD_BIN ? { bin: process.env.UPLOAD_BIN } : {}) });
try {
  await app.session.setTimeouts({ script: 600000 });
  const init = await app.invoke("initialize_app");
  if (!init.ok) throw new Error(JSON.stringify(init));
  const { program, web } = processes(app);
  const floorDir = path.join(app.home.dir, "floor");
  fs.mkdirSync(floorDir);
  console.log(`load average ${os.loadavg().map((l) => l.toFixed(2)).join(" ")}; program ${program}, web ${web}`);
  for (const size of SIZES) {
    const ours = [];
    const floors = [];
    const gaps = [];
    let peak = { program: 0, web: 0 };
    let idle;
    for (let round = 0; round < rounds; round++) {
      floors.push(floorMs(size, floorDir));
      // The file is made (and, from memory, copied into the blob store at its first read, which a file the
      // user picks on disk never is) before the idle figure and the timing: that memory is the fixture's.
      const made = await app.run(
        `const bytes = new Uint8Array(args[0]);
         crypto.getRandomValues(bytes.subarray(0, 65536));
         window.__figureFile = new File([bytes], "figure.bin");
         await window.__figureFile.slice(0, 1).arrayBuffer();
         return true;`,
        size,
      );
      if (!made.ok) throw new Error(JSON.stringify(made));
      idle = { program: rssMb(program), web: rssMb(web) };
      const sampled = { program: 0, web: 0 };
      let ended = null;
      const sampler = setInterval(() => {
        try {
          sampled.program = Math.max(sampled.program, rssMb(program));
          sampled.web = Math.max(sampled.web, rssMb(web));
        } catch (e) {
          ended ??= e;
        }
      }, 20);
      const run = await app.run(
        `const file = window.__figureFile;
         let last = performance.now(), gap = 0, watching = true;
         const frame = (t) => { gap = Math.max(gap, t - last); last = t; if (watching) requestAnimationFrame(frame); };
         await new Promise((r) => requestAnimationFrame((t) => { last = t; r(); }));
         requestAnimationFrame(frame);
         const t0 = performance.now();
         await window.__orvanelE2E.bridge.saveUpload(file, "document", null);
         const ms = performance.now() - t0;
         watching = false;
         window.__figureFile = null;
         return { ms, gap };`,
      );
      clearInterval(sampler);
      if (ended) throw ended;
      if (!run.ok) throw new Error(JSON.stringify(run));
      ours.push(run.value.ms);
      gaps.push(run.value.gap);
      peak = { program: Math.max(peak.program, sampled.program - idle.program), web: Math.max(peak.web, sampled.web - idle.web) };
    }
    const m = median(ours);
    const f = median(floors);
    console.log(
      `${size / MiB} MiB: ours ${m.toFixed(1)} ms, floor ${f.toFixed(1)} ms, ratio ${(m / f).toFixed(2)}; ` +
        `longest frame gap ${Math.max(...gaps).toFixed(0)} ms; peak VmRSS above idle: program ${peak.program.toFixed(0)} MB, ` +
        `web process ${peak.web.toFixed(0)} MB; load ${os.loadavg()[0].toFixed(2)}`,
    );
  }
} catch (e) {
  console.error(app.driverLog.join("").slice(-3000));
  throw e;
} finally {
  await app.stop();
  keyring.stop();
  home.remove();
}
