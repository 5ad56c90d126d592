// A later start brings the running program's window forward with the launcher's activation token, under a
// window manager that refuses to let a window take the focus without the user's action behind it.
import assert from "node:assert/strict";
import { test } from "node:test";

import { activationToken, activeWindow, clickInto, otherWindow, windowTitled } from "./lib/desktop.mjs";
import { startProgram, waitFor, within, withApp } from "./lib/harness.mjs";

test("a later start with the launcher's token raises the window the user left for another one", async (t) => {
  await withApp(t, {}, async (app) => {
    const ours = await windowTitled("Orvanel");
    const other = await otherWindow();
    try {
      for (const variable of ["DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"]) {
        clickInto(ours);  // the user works in the program (an empty spot of the page)...
        await waitFor(() => activeWindow() === ours, "the program's window to have the focus");
        clickInto(other.id);  // ...then turns to another program
        await waitFor(() => activeWindow() === other.id, "the other window to have the focus");
        assert.deepEqual(await app.invoke("plugin:window|is_focused"), { ok: true, value: false });
        const later = startProgram(app.home, ["orvanel://auth/callback?x=1"], { env: { [variable]: activationToken() } });
        assert.deepEqual(await within(later.ended, 60000, "the later start"), { code: 0, signal: null, stderr: "" });
        await waitFor(() => activeWindow() === ours, `the window to come forward (${variable})`);
        assert.deepEqual(await app.invoke("plugin:window|is_focused"), { ok: true, value: true }, variable);
      }
    } finally {
      other.close();
    }
  });
});
