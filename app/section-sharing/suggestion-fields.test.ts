import { describe, expect, it } from "vitest";
import { changedFields, countPastBound, fieldLabel, shownValue, withAcceptedValues } from "./suggestion-fields";

const onAssets = (
  base: Record<string, unknown> | null,
  current: Record<string, unknown>,
  suggested: Record<string, unknown>,
) => changedFields("assets", "Assets", base, current, suggested);

describe("what a suggestion changes", () => {
  it.each([
    ["assets.bank.2.bankName", "Bank Name"],
    ["assets.bank.0.accounts.3.balance", "Balance"],
    ["assets.bank.count", "How many bank accounts do you have?"],
    ["online-banking-1", "Do you have online banking enabled?"],
    ["assets.unknown.0.thing", "assets.unknown.0.thing"],
  ])("%s is labelled %s", (key, label) => expect(fieldLabel(key)).toBe(label));

  it.each([
    ["assets.bank.0.accountType", "joint", "Joint"],
    ["assets.bank.0.accountType", "not-an-option", "not-an-option"],
    ["assets.bank.0.accountType", "", ""],
    ["healthcare.flag", true, "Yes"],
  ])("%s = %j shows %j", (key, value, shown) => expect(shownValue(key, value)).toBe(shown));

  it("lists what the suggester changed from their copy, with the owner's value now, never the save stamp", () => {
    const base = { "assets.a": "1", "assets.same": "x", "assets.gone": "old", "assets.flag": false, _lastModified: 1 };
    const suggested = { "assets.a": "2", "assets.same": "x", "assets.flag": true, "assets.added": "new", _lastModified: 2 };
    expect(
      onAssets(base, base, suggested).map((c) => [c.key, c.current, c.suggested, "current" in c, "suggested" in c]),
    ).toEqual([
      ["assets.a", "1", "2", true, true],
      ["assets.gone", "old", undefined, true, false],
      ["assets.flag", false, true, true, true],
      ["assets.added", undefined, "new", false, true],
    ]);
  });

  it("marks members the owner changed since the suggester's copy, and leaves out what the owner already has", () => {
    const base = { "assets.bank.0.bankName": "Old Bank", "assets.bank.0.balance": "10", "assets.note": "a" };
    const current = { "assets.bank.0.bankName": "Owner's Bank", "assets.bank.0.balance": "10", "assets.note": "b" };
    const suggested = { "assets.bank.0.bankName": "Their Bank", "assets.bank.0.balance": "20", "assets.note": "b" };
    expect(onAssets(base, current, suggested).map((c) => [c.key, c.current, c.ownerChanged])).toEqual([
      ["assets.bank.0.bankName", "Owner's Bank", true],
      ["assets.bank.0.balance", "10", false],
    ]);
    // Without the copy it was made on, nothing can be told apart from the owner's own changes.
    expect(onAssets(null, current, suggested).map((c) => [c.key, c.ownerChanged])).toEqual([
      ["assets.bank.0.bankName", true],
      ["assets.bank.0.balance", true],
    ]);
  });

  it.each([
    ["personal.fullName", "Mallory", "not part of Assets"],
    ["personalInfo.fullName", "Mallory", "not part of Assets"],
    ["statement.manualItems", "[]", "not part of Assets"],
    ["__auto__3", "x", "not part of Assets"],
    ["assets.bank.0.balance", 12, "not part of Assets"],
    ["assets.bank.0.bankName", { nested: true }, "not part of Assets"],
    ["assets.bank.count", "101", "not part of Assets"],
    ["assets.bank.count", "1e2", "not part of Assets"],
    ["assets.bank.count", true, "not part of Assets"],
    ["assets.bank.count", "100", null],
    ["assets.bank.0.bankName", "First Bank", null],
    ["online-banking-0", true, null],
  ])("a suggested %s = %j is refused: %j", (key, value, refused) => {
    const [change] = onAssets({}, {}, { [key]: value });
    expect(change.refused).toBe(refused);
  });

  it("lays only the members that may be taken into the stored profile, stamped last", () => {
    const stored = { _lastModified: 5, "assets.a": "1", "assets.gone": "old", mine: "kept", "personal.fullName": "Ada" };
    const changes = onAssets(
      { "assets.a": "1", "assets.gone": "old" },
      stored,
      { "assets.a": "2", "assets.added": "new", "personal.fullName": "Mallory" },
    );
    const next = withAcceptedValues(stored, changes, 99);
    expect(next).toEqual({ "assets.a": "2", mine: "kept", "assets.added": "new", "personal.fullName": "Ada", _lastModified: 99 });
    expect(Object.keys(next).at(-1)).toBe("_lastModified");
    expect(stored["assets.a"]).toBe("1");
  });
});

describe("a suggested count past the lists' bound", () => {
  it.each([
    [{ "personal.emergency.count": "1000000" }, true],
    [{ "personal.emergency.count": "101" }, true],
    [{ "personal.emergency.count": "100" }, false],
    [{ "personal.emergency.0.fullName": "1000000" }, false],
  ])("%o is refused: %s", (suggested, refused) => {
    const changes = changedFields("personal_information", "Personal Information", {}, {}, suggested);
    expect(Boolean(countPastBound(changes))).toBe(refused);
  });
});
