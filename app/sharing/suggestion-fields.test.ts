import { describe, expect, it } from "vitest";
import { changedFields, countPastBound, fieldLabel, shownValue, withAcceptedValues } from "./suggestion-fields";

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

  it("lists changed, added and dropped members, never the save stamp", () => {
    const current = { a: "1", same: "x", gone: "old", flag: false, _lastModified: 1 };
    const suggested = { a: "2", same: "x", flag: true, added: "new", _lastModified: 2 };
    expect(changedFields(current, suggested).map((c) => [c.key, c.current, c.suggested, "current" in c, "suggested" in c])).toEqual([
      ["a", "1", "2", true, true],
      ["gone", "old", undefined, true, false],
      ["flag", false, true, true, true],
      ["added", undefined, "new", false, true],
    ]);
  });

  it("lays only the changes into the stored profile, stamped last", () => {
    const stored = { _lastModified: 5, a: "1", gone: "old", mine: "kept" };
    const next = withAcceptedValues(stored, changedFields({ a: "1", gone: "old" }, { a: "2", added: "new" }), 99);
    expect(next).toEqual({ a: "2", mine: "kept", added: "new", _lastModified: 99 });
    expect(Object.keys(next).at(-1)).toBe("_lastModified");
    expect(stored.a).toBe("1");
  });
});

describe("a suggested count past the lists' bound", () => {
  it.each([
    [{ "personal.emergency.count": "1000000" }, true],
    [{ "personal.emergency.count": "101" }, true],
    [{ "personal.emergency.count": "100" }, false],
    [{ "personal.emergency.0.fullName": "1000000" }, false],
  ])("%o is refused: %s", (suggested, refused) => {
    expect(Boolean(countPastBound(changedFields({}, suggested)))).toBe(refused);
  });
});
