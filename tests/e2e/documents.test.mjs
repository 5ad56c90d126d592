// The documents vault through the real host, store and keyring: a start removes what a kill left; a file
// one byte over the limit is shown refused by name with the host's words while the rest of the pick is kept;
// with 1,010 documents stored the oldest is reached with "Show more" and its menu opened from the keyboard,
// and the dashboard counts them all; a folder deleted behind the page has its new sub-folder and its rename
// refused in their dialogs with the host's words, the names typed kept.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { randomUUID } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { buildDir, button, click, element, makeHome, shows, until, withApp } from "./lib/harness.mjs";
import { startKeyring } from "./lib/keyring.mjs";

const TAB = "\uE004";
const SHIFT = "\uE008";
const SPACE = "\uE00D";
const F10 = "\uE03A";
const ENTER = "\uE007";
const DOWN = "\uE015";
const ESCAPE = "\uE00C";
const END = "\uE010";
const LIMIT = 104_857_600;
const TOO_LARGE = `File too large (limit ${LIMIT} bytes)`;
const STORED = 1010;

// Key presses as one keyboard source: "down:"/"up:" hold and let go, anything else is pressed and released.
function keys(app, ...sequence) {
  const actions = sequence.flatMap((k) =>
    k.startsWith("down:") ? [{ type: "keyDown", value: k.slice(5) }]
      : k.startsWith("up:") ? [{ type: "keyUp", value: k.slice(3) }]
        : [{ type: "keyDown", value: k }, { type: "keyUp", value: k }]);
  return app.session.command("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
}

// Stores documents through the host's own commands, outside the page: the oldest is doc-0000.pdf.
async function seedDocuments(home, keyring, count) {
  const dataDir = path.join(home.env.XDG_DATA_HOME, "Orvanel", "data");
  const tool = spawn(path.join(buildDir, "tests", "tools", "orvanel-command"), ["--data-dir", dataDir], {
    env: { ...process.env, ...home.env, ...keyring.env },
    stdio: ["pipe", "pipe", "inherit"],
  });
  let out = "";
  tool.stdout.on("data", (d) => (out += d));
  const lines = ["initialize_app"];
  for (let i = 0; i < count; i++) {
    const name = `doc-${String(i).padStart(4, "0")}.pdf`;
    const args = { fileBytes: [37, 80, 68, 70], fileName: name, kind: "document", mime: null, folderId: null };
    lines.push(`save_upload ${JSON.stringify({ args })}`);
  }
  tool.stdin.end(lines.join("\n") + "\n");
  const code = await new Promise((resolve) => tool.once("exit", resolve));
  assert.equal(code, 0, out.split("\n").filter((l) => l.startsWith("error")).slice(0, 3).join("\n"));
}

async function openHome(app) {
  await app.session.execute(
    "localStorage.setItem('ov_refresh_token', 'e2e-guest'); localStorage.setItem('profile-tour-completed', 'true');",
  );
  await app.session.navigate("orvanel-app://localhost/home");
  await until(app, "return document.body.innerText.includes('Guest')", "the home screen");
}

async function openTab(app, label) {
  const text = JSON.stringify(label);
  await app.session.click(await app.session.find(`//button[@aria-label=${text} or normalize-space()=${text}]`));
}

const focusedName = (app) => app.session.execute("return document.activeElement?.getAttribute('aria-label') ?? null;");

function withKeyring(t) {
  const home = makeHome();
  return startKeyring(home).then((keyring) => {
    t.after(() => {
      keyring.stop();
      home.remove();
    });
    return { home, keyring };
  });
}

test("a start sweeps leftovers; a file over the limit is shown with the host's words, the rest kept", async (t) => {
  const { home, keyring } = await withKeyring(t);
  const picked = path.join(home.dir, "pick");
  fs.mkdirSync(picked);
  const huge = path.join(picked, "holiday-video.mkv");
  fs.writeFileSync(huge, "");
  fs.truncateSync(huge, LIMIT + 1);
  const small = path.join(picked, "passport.pdf");
  fs.writeFileSync(small, "%PDF-1.7 passport");
  // What a kill left in an earlier run goes at this start; a file of another name stays.
  const data = path.join(home.env.XDG_DATA_HOME, "Orvanel", "data");
  const id = randomUUID();
  const left = [`uploads/documents/${randomUUID()}.bin.tmp-${id}`, `exports/information_profile.pdf.tmp-${id}`,
    "backups/snapshot_2026-03-01T09-05-07Z.db.part"].map((f) => path.join(data, f));
  const kept = path.join(data, "uploads/documents/notes.txt");
  for (const file of [...left, kept]) {
    fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
    fs.writeFileSync(file, "x");
  }
  await withApp(t, { home, env: keyring.env }, async (app) => {
    assert.deepEqual(left.filter((f) => fs.existsSync(f)), []);
    assert.equal(fs.existsSync(kept), true);
    assert.equal((await app.invoke("initialize_app")).ok, true);
    await openHome(app);
    await openTab(app, "Documents");
    await until(app, "return document.body.innerText.includes('No documents in this folder')", "the empty vault");
    const input = await app.session.find("//input[@data-testid='vault-file-picker']");
    await app.session.type(input, `${huge}\n${small}`);
    const shown = `"holiday-video.mkv" was not uploaded: ${TOO_LARGE}`;
    await until(app, `return document.body.innerText.includes(${JSON.stringify(shown)})`, "the refusal");
    await until(app, "return !!document.querySelector('[title=\"passport.pdf\"]')", "the small file's tile");
    await app.screenshot("documents-refused-upload");
    const listed = await app.invoke("list_files_cmd", { folderId: null, limit: -1 });
    assert.deepEqual(listed.value.map((f) => f.original_name), ["passport.pdf"]);
  });
});

// Presses "Show more" while the count still reads `from`: on a busy machine a press that lands while the list
// re-renders is lost, and pressing again only once the count has stayed put never shows two pages for one.
async function showMore(app, from, to) {
  const count = "return document.querySelector('[data-testid=file-count]')?.textContent";
  for (let press = 1; ; press++) {
    if ((await app.session.execute(count)) !== from) break;
    if (press > 5) throw new Error(`"Show more" never took the list past ${from}`);
    await click(app, button("Show more"));
    try {
      await until(app, `${count} !== ${JSON.stringify(from)}`, "the next page");
    } catch {
      // pressed again
    }
  }
  assert.equal(await app.session.execute(count), to);
}

test("1,010 documents: the oldest reached with Show more, its menu by keyboard; the dashboard says 1010", async (t) => {
  const { home, keyring } = await withKeyring(t);
  await seedDocuments(home, keyring, STORED);
  await withApp(t, { home, env: keyring.env }, async (app) => {
    await openHome(app);
    await until(app, `return document.body.innerText.includes("${STORED} documents uploaded")`, "the count");
    await app.screenshot("documents-dashboard-count");

    await openTab(app, "Documents");
    const countIs = (text) => `return document.querySelector('[data-testid=file-count]')?.textContent === '${text}'`;
    await until(app, countIs("500 of 1,010"), "the count line");
    await app.session.execute("document.querySelector('[data-testid=file-count]').scrollIntoView({ block: 'end' });");
    await app.screenshot("documents-500-of-1010");
    await showMore(app, "500 of 1,010", "1,000 of 1,010");
    await showMore(app, "1,000 of 1,010", null); // the line goes once every file is shown
    await until(app, `return document.querySelectorAll('[data-testid=file-tile]').length === ${STORED}`, "every tile");
    // The focus is on the first tile the last "Show more" added; from there the keyboard alone.
    assert.equal(await focusedName(app), "doc-0009.pdf");
    await keys(app, ...Array(9).fill(TAB));
    assert.equal(await focusedName(app), "doc-0000.pdf");
    await keys(app, SPACE);
    await until(app, "return document.activeElement?.getAttribute('aria-selected') === 'true'", "the selection");
    await keys(app, `down:${SHIFT}`, F10, `up:${SHIFT}`);
    await until(app, "return document.activeElement?.getAttribute('role') === 'menuitem'", "the tile's menu");
    const items = await app.session.execute(
      "return [...document.querySelectorAll('[role=menu] [role=menuitem]')].map((m) => m.textContent);",
    );
    assert.deepEqual(items, ["Share", "Move to Folder", "Download", "Delete"]);
    await app.screenshot("documents-oldest-menu-by-keyboard");
    await keys(app, "\uE015", "\uE007"); // ArrowDown, Enter: Move to Folder
    await until(app, `return document.body.innerText.includes('Move "doc-0000.pdf" to a folder.')`, "the dialog");
  });
});

test("a folder deleted behind the page: its new sub-folder and its rename say the host's words, names kept", async (t) => {
  const { home, keyring } = await withKeyring(t);
  await withApp(t, { home, env: keyring.env }, async (app) => {
    assert.equal((await app.invoke("initialize_app")).ok, true);
    const family = (await app.invoke("create_folder_cmd", { name: "Family", parentId: null, category: null })).value;
    await openHome(app);
    await openTab(app, "Documents");
    // Family open, then deleted as another window would delete it: the page still shows it. The host's words
    // for what follows:
    const chip = "//div[@aria-label='Folders']/button[normalize-space()='Family']";
    await click(app, chip);
    await until(app, `return document.evaluate("${chip}", document).iterateNext()?.getAttribute('aria-pressed') === 'true'
      && document.body.innerText.includes('No documents in this folder')`, "Family open");
    assert.equal((await app.invoke("delete_folder_cmd", { folderId: family.id })).ok, true);
    const orphan = await app.invoke("create_folder_cmd", { name: "probe", parentId: family.id, category: null });
    const gone = await app.invoke("rename_folder_cmd", { folderId: family.id, name: "probe" });
    assert.equal(orphan.ok || gone.ok, false);

    const chipMenu = async (...then) => {
      await app.session.execute(
        "[...document.querySelectorAll('[aria-label=Folders] button')].find((b) => b.textContent === 'Family').focus();",
      );
      await keys(app, `down:${SHIFT}`, F10, `up:${SHIFT}`);
      await until(app, "return document.activeElement?.getAttribute('role') === 'menuitem'", "the chip's menu");
      await keys(app, ...then, ENTER);
    };
    const box = () => element(app, "//div[@role='dialog']//input");
    const said = (text, typed) =>
      until(
        app,
        `const d = document.querySelector('[role=dialog]');
         return d?.querySelector('[role=alert]')?.textContent === ${JSON.stringify(text)}
           && d.querySelector('input').value === ${JSON.stringify(typed)};`,
        text,
      );

    await chipMenu(); // New Subfolder
    await app.session.type(await box(), "Kids");
    await keys(app, ENTER);
    await said(`"Kids" was not created: ${orphan.error}`, "Kids");
    await app.screenshot("documents-refused-subfolder");
    await keys(app, ESCAPE);
    await until(app, "return !document.querySelector('[role=dialog]')", "the dialog closed");

    await chipMenu(DOWN); // Rename, its box holding "Family"
    await until(app, "return document.activeElement?.value === 'Family'", "the rename box");
    await keys(app, END, ..." 2026", ENTER);
    await said(`"Family" was not renamed: ${gone.error}`, "Family 2026");
    await app.screenshot("documents-refused-rename");
  });
});
