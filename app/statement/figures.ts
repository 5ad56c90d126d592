// Which items a scope shows and the figures drawn from them; amounts stay exact until they are shown.
import { percentTenths, sign, subtract, sum, type Money } from "./money";
import { SOURCES, type StatementItem } from "./statement-store";

export type Scope = "personal" | "business" | "combined";

export const SCOPE_LABELS: Record<Scope, string> = { personal: "Personal", business: "Business", combined: "Combined" };

const ASSET_SOURCES: Record<Scope, readonly string[]> = {
  personal: [SOURCES.profileAssets, SOURCES.manualAsset],
  business: [SOURCES.businessAssets],
  combined: [SOURCES.profileAssets, SOURCES.businessAssets, SOURCES.manualAsset],
};

const LIABILITY_SOURCES: Record<Scope, readonly string[]> = {
  personal: [SOURCES.profileLiabilities, SOURCES.manualLiability],
  business: [SOURCES.businessLiabilities],
  combined: [SOURCES.profileLiabilities, SOURCES.businessLiabilities, SOURCES.manualLiability],
};

/** The items of the scope's sources in the provider's order, a missing description as empty text. */
function ofSources(items: readonly StatementItem[], sources: readonly string[]): StatementItem[] {
  return items
    .filter((item) => sources.includes(item.source))
    .map((item) => ({ ...item, description: item.description ?? "" }));
}

export const scopeAssets = (items: readonly StatementItem[], scope: Scope) => ofSources(items, ASSET_SOURCES[scope]);
export const scopeLiabilities = (items: readonly StatementItem[], scope: Scope) =>
  ofSources(items, LIABILITY_SOURCES[scope]);

export interface AllocationRow {
  category: string;
  total: Money;
  /** Share of total assets in tenths of a percent; 0 when total assets are not above 0. */
  shareTenths: bigint;
}

export interface Figures {
  totalAssets: Money;
  totalLiabilities: Money;
  netWorth: Money;
  /** Net worth over total assets in tenths of a percent; null when total assets are not above 0. */
  equityTenths: bigint | null;
  allocation: AllocationRow[];
}

export function statementFigures(assets: readonly StatementItem[], liabilities: readonly StatementItem[]): Figures {
  const totalAssets = sum(assets.map((a) => a.value));
  const totalLiabilities = sum(liabilities.map((l) => l.value));
  const netWorth = subtract(totalAssets, totalLiabilities);
  const positive = sign(totalAssets) > 0;

  const byCategory = new Map<string, number[]>();
  for (const a of assets) {
    const values = byCategory.get(a.category);
    if (values) values.push(a.value);
    else byCategory.set(a.category, [a.value]);
  }
  const allocation = [...byCategory].map(([category, values]) => {
    const total = sum(values);
    return { category, total, shareTenths: positive ? percentTenths(total, totalAssets) : 0n };
  });

  return {
    totalAssets,
    totalLiabilities,
    netWorth,
    equityTenths: positive ? percentTenths(netWorth, totalAssets) : null,
    allocation,
  };
}

export const isManual = (item: StatementItem) =>
  item.source === SOURCES.manualAsset || item.source === SOURCES.manualLiability;

export const isBusiness = (item: StatementItem) =>
  item.source === SOURCES.businessAssets || item.source === SOURCES.businessLiabilities;
