// The statement's arithmetic: totals, net worth, ratios and the currency text, exact where floats drift.
import { describe, expect, it } from "vitest";
import { scopeAssets, scopeLiabilities, statementFigures, type Scope } from "./figures";
import { formatCurrency, formatTenths, sum } from "./money";
import type { StatementItem } from "./statement-store";

const item = (value: number, category = "Other", source = "manual:asset", id = `${category}-${value}`): StatementItem => ({
  id,
  category,
  name: id,
  value,
  source,
});

describe("formatCurrency", () => {
  it.each([
    [0, "$0"],
    [1234.5, "$1,235"],
    [-1234.5, "-$1,235"],
    [1234.4999, "$1,234"],
    [-0.4, "$0"],
    [0.5, "$1"],
    [1e21, "$1,000,000,000,000,000,000,000"],
    [Number.NaN, "$0"],
  ])("%s gives %s", (value, text) => {
    expect(formatCurrency(value)).toBe(text);
  });

  it("sums exactly: values whose float sum falls under a half still round up", () => {
    // As floats 0.01 + 2.48 + 0.01 is 2.4999999999999996, which would show $2.
    expect(0.01 + 2.48 + 0.01).toBeLessThan(2.5);
    expect(formatCurrency(sum([0.01, 2.48, 0.01]))).toBe("$3");
    expect(formatCurrency(sum([100.15, 200.2, -0.35]))).toBe("$300");
  });
});

describe("statementFigures", () => {
  const cases: {
    name: string;
    assets: StatementItem[];
    liabilities: StatementItem[];
    totals: [string, string, string];
    equity: string | null;
    allocation: [string, string, string][];
  }[] = [
    { name: "nothing at all", assets: [], liabilities: [], totals: ["$0", "$0", "$0"], equity: null, allocation: [] },
    {
      name: "two categories and a liability",
      assets: [item(300, "Bank Accounts"), item(100, "Vehicles")],
      liabilities: [item(100, "Mortgage", "manual:liability")],
      totals: ["$400", "$100", "$300"],
      equity: "75.0",
      allocation: [
        ["Bank Accounts", "$300", "75.0"],
        ["Vehicles", "$100", "25.0"],
      ],
    },
    {
      name: "liabilities above assets",
      assets: [item(100, "Vehicles")],
      liabilities: [item(150, "Auto Loan", "manual:liability")],
      totals: ["$100", "$150", "-$50"],
      equity: "-50.0",
      allocation: [["Vehicles", "$100", "100.0"]],
    },
    {
      name: "a category summed in order of its first item; shares round halves away from zero",
      assets: [item(1, "B", "manual:asset", "b1"), item(3, "A"), item(4, "B", "manual:asset", "b2")],
      liabilities: [],
      totals: ["$8", "$0", "$8"],
      equity: "100.0",
      allocation: [
        ["B", "$5", "62.5"],
        ["A", "$3", "37.5"],
      ],
    },
    {
      name: "thirds",
      assets: [item(1, "A"), item(2, "B")],
      liabilities: [item(1, "C", "manual:liability")],
      totals: ["$3", "$1", "$2"],
      equity: "66.7",
      allocation: [
        ["A", "$1", "33.3"],
        ["B", "$2", "66.7"],
      ],
    },
    {
      name: "liabilities only",
      assets: [],
      liabilities: [item(50, "Credit Card", "manual:liability")],
      totals: ["$0", "$50", "-$50"],
      equity: null,
      allocation: [],
    },
  ];

  it.each(cases)("$name", ({ assets, liabilities, totals, equity, allocation }) => {
    const f = statementFigures(assets, liabilities);
    expect([f.totalAssets, f.totalLiabilities, f.netWorth].map((m) => formatCurrency(m))).toEqual(totals);
    expect(f.equityTenths === null ? null : formatTenths(f.equityTenths)).toBe(equity);
    expect(f.allocation.map((r) => [r.category, formatCurrency(r.total), formatTenths(r.shareTenths)])).toEqual(allocation);
  });
});

describe("scopes", () => {
  const all: StatementItem[] = [
    item(1, "A", "information-profile:assets", "p"),
    item(2, "A", "business:assets", "b"),
    item(3, "A", "manual:asset", "m"),
    item(4, "A", "unknown:source", "u"),
  ];
  const liabilities: StatementItem[] = [
    item(1, "L", "information-profile:liabilities", "p"),
    item(2, "L", "business:liabilities", "b"),
    item(3, "L", "manual:liability", "m"),
  ];

  it.each<[Scope, string[], string[]]>([
    ["personal", ["p", "m"], ["p", "m"]],
    ["business", ["b"], ["b"]],
    ["combined", ["p", "b", "m"], ["p", "b", "m"]],
  ])("%s", (scope, assetIds, liabilityIds) => {
    expect(scopeAssets(all, scope).map((i) => i.id)).toEqual(assetIds);
    expect(scopeLiabilities(liabilities, scope).map((i) => i.id)).toEqual(liabilityIds);
  });

  it("gives a missing description as empty text", () => {
    expect(scopeAssets(all, "personal")[0].description).toBe("");
  });
});
