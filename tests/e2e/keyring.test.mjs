// The keyring daemon hangs or ends under the running program: credential calls answer "no access" in bounded time
// while the window keeps painting, and work again once a keyring is back.
import assert from "node:assert/strict";
import { test } from "node:test";

import { button, click, makeHome, shows, until, withApp } from "./lib/harness.mjs";
import { startKeyring } from "./lib/keyring.mjs";

const ENTRY = { service: "orvanel", account: "refresh_token" };

// One call, with its time in the page, the longest gap between two painted frames around it and the frames
// painted while it ran.
const timedCall = (app, cmd, args) =>
  app.run(
    `const [cmd, cmdArgs] = arguments;
     let last = performance.now(), gap = 0, painting = true, during = 0, calling = false;
     const frame = (t) => {
       gap = Math.max(gap, t - last);
       last = t;
       if (calling) during += 1;
       if (painting) requestAnimationFrame(frame);
     };
     requestAnimationFrame(frame);
     await new Promise((r) => setTimeout(r, 300));
     const start = performance.now();
     calling = true;
     let answer;
     try { answer = { ok: true, value: await window.__ORVANEL__.core.invoke(cmd, cmdArgs) }; }
     catch (error) { answer = { ok: false, error: String(error) }; }
     calling = false;
     const took = performance.now() - start;
     await new Promise((r) => setTimeout(r, 300));
     painting = false;
     return { answer, took, gap, during };`,
    cmd,
    args,
  );

test("a keyring daemon that hangs or vanished is no access within 10 s, the window keeps painting, and a keyring back works", async (t) => {
  const home = makeHome();
  const keyring = await startKeyring(home, { activation: false });
  t.after(() => {
    keyring.stop();
    home.remove();
  });
  await withApp(t, { home, env: keyring.env }, async (app) => {
    // The page has settled once a call that needs no keyring runs between smoothly painted frames.
    for (let i = 0; (await timedCall(app, "plugin:window|title", {})).value.gap >= 200; i++) {
      assert.ok(i < 20, "the window never painted smoothly");
    }
    const stored = await timedCall(app, "store_credential", { ...ENTRY, password: "token-1" });
    assert.deepEqual(stored.value.answer, { ok: true, value: null });

    // A daemon that hangs, then one that is gone.
    const noAccess = (cmd, call) => {
      assert.equal(call.ok, true, JSON.stringify(call));
      const { answer, took } = call.value;
      assert.equal(answer.ok, false, `${cmd}: ${JSON.stringify(answer)}`);
      assert.match(answer.error, /Couldn't access platform secure storage: /, cmd);
      assert.doesNotMatch(answer.error, /No matching entry/, cmd);
      assert.ok(took < 10000, `${cmd} answered after ${took} ms`);
      return call.value;
    };
    const check = (cmd, call) => {
      const { gap } = noAccess(cmd, call);
      assert.ok(gap < 200, `${cmd}: a frame gap of ${gap} ms`);
    };
    // A hanging daemon holds the call for seconds: the window paints all the while (a blocked main thread
    // would paint nothing; the longest gap over so long a time says more about the machine's load).
    keyring.freeze();
    try {
      const { took, during } = noAccess("get_credential (hanging daemon)", await timedCall(app, "get_credential", ENTRY));
      assert.ok(during >= took / 1000 * 5, `${during} frames painted in ${took} ms`);
    } finally {
      keyring.resume();
    }
    await keyring.kill();
    for (const cmd of ["get_credential", "get_credential", "store_credential"]) {
      check(cmd, await timedCall(app, cmd, cmd === "store_credential" ? { ...ENTRY, password: "token-2" } : ENTRY));
    }

    // A page's read says so in the window, with Try again.
    await until(app, "return !!window.__orvanelE2E", "the test hooks (an automation build of the pages)");
    await app.run("await window.__orvanelE2E.secureStore.get('ov_refresh_token').catch(() => null); return true;");
    await until(app, shows("The keyring is locked or not running"), "the keyring notice");
    await app.screenshot("keyring-notice");
    await click(app, button("Try again"));
    await until(app, shows("The keyring is locked or not running"), "the notice after a try without a keyring");

    await keyring.restart();
    const back = await timedCall(app, "get_credential", ENTRY);
    assert.deepEqual(back.value.answer, { ok: true, value: "token-1" });
    await app.session.execute("window.__beforeTry = true; return true;");
    await click(app, button("Try again"));
    await until(app, "return !window.__beforeTry && document.readyState === 'complete'", "the page loaded afresh");
    assert.equal(await app.session.execute(shows("The keyring is locked or not running")), false);
  });
});
