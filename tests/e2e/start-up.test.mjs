// Starts that meet a full disk or a keyring that does not answer: the window comes up all the same, and what
// start-up work waits for the keyring waits off the main thread.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { makeHome, shows, until, waitFor, withApp } from "./lib/harness.mjs";
import { startKeyring } from "./lib/keyring.mjs";
import { dataPartition } from "./lib/partition.mjs";

const dataTree = (home) => path.join(home.env.XDG_DATA_HOME, "Orvanel", "data");

// Frames the page paints in `ms`: a window whose main thread is held paints none.
const framesIn = async (app, ms) => {
  const painted = await app.run(
    `const [ms] = arguments;
     let frames = 0;
     const end = performance.now() + ms;
     await new Promise((done) => {
       const frame = (t) => { frames += 1; if (t < end) requestAnimationFrame(frame); else done(); };
       requestAnimationFrame(frame);
     });
     return frames;`,
    ms,
  );
  assert.equal(painted.ok, true, JSON.stringify(painted));
  return painted.value;
};

test("on a full data partition the program starts, and a save says the disk is full", async (t) => {
  const home = makeHome();
  const keyring = await startKeyring(home);
  const partition = await dataPartition(home, { size: "64m" });
  t.after(async () => {
    keyring.stop();
    await partition.stop();
    home.remove();
  });
  const options = { home, env: keyring.env, bin: partition.bin };
  // The first start registers the scheme and makes the store, keys and web data on the partition.
  await withApp(t, options, async (app) => {
    assert.equal((await app.invoke("initialize_app")).ok, true);
    assert.equal((await app.invoke("save_profile_data", { profileJson: "{\"kept\":1}" })).ok, true);
  });
  partition.fill();
  await withApp(t, options, async (app) => {
    assert.ok((await framesIn(app, 500)) > 0, "the window paints");
    const saved = await app.invoke("save_profile_data", { profileJson: JSON.stringify({ notes: "x".repeat(1 << 20) }) });
    assert.equal(saved.ok, false, JSON.stringify(saved).slice(0, 200));
    assert.match(saved.error, /database or disk is full/);
    assert.deepEqual(await app.invoke("load_profile_data"), { ok: true, value: "{\"kept\":1}" });
    await app.screenshot("full-disk-start");
  });
});

test("a start whose sweep waits for a stalled keyring paints its window, and the sweep ends once the keyring answers", async (t) => {
  const home = makeHome();
  const keyring = await startKeyring(home);
  t.after(() => {
    keyring.resume();
    keyring.stop();
    home.remove();
  });
  await withApp(t, { home, env: keyring.env }, async (app) => {
    assert.equal((await app.invoke("initialize_app")).ok, true);
  });
  // A sealed file that no row names, as a kill between its write and its row leaves: the sweep must read the
  // file list, and so the database key from the keyring.
  const orphan = path.join(dataTree(home), "uploads", "documents", `${randomUUID()}.bin`);
  fs.writeFileSync(orphan, "sealed");
  keyring.freeze();
  await withApp(t, { home, env: keyring.env }, async (app) => {
    assert.ok((await framesIn(app, 1000)) > 0, "the window paints while the keyring is stalled");
    assert.ok(fs.existsSync(orphan), "the sweep is still waiting for the keyring");
    keyring.resume();
    await waitFor(() => !fs.existsSync(orphan), "the sweep to take the orphan");
  });
});

test("a keyring daemon that ends while its unlock prompt is up at start leaves a window that says so", async (t) => {
  const home = makeHome();
  const keyring = await startKeyring(home, { activation: ["org.gnome.keyring.SystemPrompter"] });
  t.after(() => {
    keyring.stop();
    home.remove();
  });
  await withApp(t, { home, env: keyring.env }, async (app) => {
    assert.equal((await app.invoke("initialize_app")).ok, true);
  });
  fs.writeFileSync(path.join(dataTree(home), "uploads", "documents", `${randomUUID()}.bin`), "sealed");
  // The sweep's read of the database key meets a locked keyring, whose unlock prompt nobody answers.
  await keyring.lock();
  await withApp(t, { home, env: keyring.env }, async (app) => {
    await waitFor(() => keyring.owned("org.gnome.keyring.SystemPrompter"), "the unlock prompt");
    await app.screenshot("start-up-unlock-prompt");
    await keyring.kill();
    // The page's own credential read at start, held at the same prompt, answers and says so. (A keyring that
    // the desktop starts again afterwards prompts anew; that wait is the person's.)
    await until(app, shows("The keyring is locked or not running"), "the keyring notice", 15000);
    await app.screenshot("start-up-keyring-gone");
  });
});
