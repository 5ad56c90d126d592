import assert from "node:assert/strict";
import { test } from "node:test";
import { withApp } from "./lib/harness.mjs";

test("smoke", async (t) => {
  await withApp(t, {}, async (app) => {
    const r = await app.session.execute("return [location.href, isSecureContext, document.title]");
    console.log(r);
    console.log(await app.invoke("get_data_dir_cmd"));
    console.log(await app.invoke("nope"));
    console.log(await app.invoke("plugin:window|inner_size"));
    console.log(await app.invoke("plugin:window|title"));
    await app.screenshot("smoke");
  });
});
