import { describe, expect, it } from "vitest";
import type { FileRecord } from "@/lib/bridge";
import { NOTHING_OVER_VAULT, overVault, type OverVault, type OverVaultAction } from "./use-vault-dialogs";

const file = { id: "f1", original_name: "w2.pdf" } as FileRecord;
const run = (...actions: OverVaultAction[]) => actions.reduce(overVault, NOTHING_OVER_VAULT);
const openKind = (s: OverVault) => (s.open ? s.dialog?.kind : null);

describe("what is open over the vault", () => {
  it.each<[string, OverVaultAction[], string | null]>([
    [
      "a change that went through after its dialog gave way to another closes nothing",
      [
        { type: "open", dialog: { kind: "create", parent: null, name: "Tax" } },
        { type: "open", dialog: { kind: "deleteFiles" } },
        { type: "close", kind: "create" },
      ],
      "deleteFiles",
    ],
    [
      "its own dialog's change closes it",
      [{ type: "open", dialog: { kind: "move", file, name: "" } }, { type: "close", kind: "move" }],
      null,
    ],
    [
      "opening one dialog closes the other",
      [{ type: "open", dialog: { kind: "rename", name: "a" } }, { type: "open", dialog: { kind: "deleteFiles" } }],
      "deleteFiles",
    ],
  ])("%s", (_name, actions, open) => {
    expect(openKind(run(...actions))).toBe(open);
  });

  it("a closing dialog keeps what it showed, and takes no more typing", () => {
    const closed = run(
      { type: "open", dialog: { kind: "create", parent: null, name: "" } },
      { type: "name", name: "Taxes" },
      { type: "close", kind: "create" },
      { type: "name", name: "later" },
    );
    expect(closed.dialog).toEqual({ kind: "create", parent: null, name: "Taxes" });
  });

  it("a refusal is said in its own dialog, beside what was typed, and in no dialog that opened since", () => {
    const create = { kind: "create" as const, parent: null, name: "" };
    const failed = { type: "failed" as const, kind: "create" as const, failure: '"Tax" was not created: disk full' };
    expect(run({ type: "open", dialog: create }, { type: "name", name: "Tax" }, failed).dialog).toEqual({
      ...create,
      name: "Tax",
      failure: '"Tax" was not created: disk full',
    });
    expect(run({ type: "open", dialog: create }, { type: "open", dialog: { kind: "deleteFiles" } }, failed).dialog).toEqual({
      kind: "deleteFiles",
    });
  });

  it("a new menu closes the share popup; closing the menu alone leaves it", () => {
    const popup = { x: 1, y: 2, file };
    const menu = { x: 0, y: 0, target: { kind: "area" as const } };
    expect(run({ type: "sharePopup", popup }, { type: "menu", menu }).sharePopup).toBeNull();
    expect(run({ type: "sharePopup", popup }, { type: "menu", menu: null }).sharePopup).toBe(popup);
  });
});
