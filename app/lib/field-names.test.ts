import { describe, expect, it } from "vitest";
import {
  PROFILE_TABS,
  SIDEBAR_ORDER,
  fillKey,
  withMovedKeys,
  parseMoney,
  rebuildListFromKeys,
  resizeList,
  tabOfKey,
  toCount,
  toNonNegativeInt,
} from "./field-names";

describe("count and amount readers", () => {
  it.each([
    [3, 9, 3],
    [Number.NaN, 9, 9],
    [Number.POSITIVE_INFINITY, 9, 9],
    ["4", 9, 4],
    ["2 children", 9, 2],
    ["x2", 9, 9],
    ["", 9, 9],
    [undefined, 9, 9],
    [null, 9, 9],
    [true, 9, 1],
    [{}, 9, 9],
  ])("toCount(%j, %j) = %j", (value, fallback, want) => {
    expect(toCount(value, fallback)).toBe(want);
  });

  it.each([
    ["3", 3],
    ["-2", 0],
    ["abc", 0],
    [-4, 0],
    [2, 2],
    [Number.NaN, 0],
    [undefined, 0],
  ])("toNonNegativeInt(%j) = %j", (value, want) => {
    expect(toNonNegativeInt(value)).toBe(want);
  });

  it.each([
    ["$500,000", 500000],
    ["$1,200.50", 1200.5],
    ["25k", 25],
    ["N/A", 0],
    ["", 0],
    ["-", 0],
    ["$-300", -300],
    [undefined, 0],
  ])("parseMoney(%j) = %j", (text, want) => {
    expect(parseMoney(text)).toBe(want);
  });
});

describe("lists", () => {
  it("rebuilds stored entries in index order without gaps, literal prefix only", () => {
    const profile = {
      "assets.bank.2.bankName": "BNZ",
      "assets.bank.0.bankName": "ANZ",
      "assets.bank.0.accountType": null,
      "assets.bank.count": "1",
      "assets.bankX.5.bankName": "not a bank entry",
      "assets.bank.0.accounts.3.balance": "$5",
    };
    const list = rebuildListFromKeys(profile, "assets.bank", () => ({ bankName: "", accountType: "x" }), [
      "bankName",
      "accountType",
    ]);
    expect(list).toEqual([
      { bankName: "ANZ", accountType: "" },
      { bankName: "BNZ", accountType: "x" },
    ]);
  });

  it("resizes by cutting or padding, and keeps a list that fits", () => {
    const list = [{ a: 1 }];
    expect(resizeList(list, 1, () => ({ a: 0 }))).toBe(list);
    expect(resizeList(list, 3, () => ({ a: 0 }))).toEqual([{ a: 1 }, { a: 0 }, { a: 0 }]);
    expect(resizeList([1, 2, 3], 1, () => 0)).toEqual([1]);
  });
});

describe("key scheme", () => {
  it.each([
    ["personal.emergency.0.fullName", "personal-info"],
    ["contact.email", "personal-info"],
    ["will", "personal-info"],
    ["spouse-will", "family-members"],
    ["online-banking-3", "assets"],
    ["current-medication-12", "healthcare"],
    ["health.meds.count", "healthcare"],
    ["healthcare.policyNumber", "healthcare"],
    ["finalWishes.specificMessages.2.message", "final-wishes"],
    ["flowers-donations", "final-wishes"],
    ["online-banking-", null],
    ["willow", null],
    ["will.executor", null],
    ["personalInfo.fullName", null],
    ["__auto__12", null],
    ["_lastModified", null],
  ])("%s belongs to %s", (key, tab) => {
    expect(tabOfKey(key)).toBe(tab);
  });

  it("fills entry templates at both levels", () => {
    expect(fillKey("business.companies.<i>.directors.<j>.name", [1, 0])).toBe("business.companies.1.directors.0.name");
    expect(fillKey("online-banking-<i>", [4])).toBe("online-banking-4");
  });

  it("lists every form once in the sidebar order", () => {
    expect([...SIDEBAR_ORDER].sort()).toEqual(PROFILE_TABS.map((t) => t.id).sort());
  });
});

describe("withMovedKeys", () => {
  it.each([
    ["business.trustLoans.1.provider", "ANZ", "business.trusts.0.loans.1.provider"],
    ["business.trustGst.filingBasis", "Invoice", "business.trusts.0.gst.filingBasis"],
    ["business.advisors.0.contactInfo", "a@b.c", "business.trusts.0.advisors.0.contactInfo"],
  ])("%s opens as %s in the first trust", (from, value, to) => {
    expect(withMovedKeys({ [from]: value })).toEqual({ [from]: value, [to]: value });
    // A value already under the present key wins.
    expect(withMovedKeys({ [from]: value, [to]: "now" })[to]).toBe("now");
  });
});
