// What the Assets, Loans & Liabilities and Business forms hand to the statement: items computed from the
// fields they show, in the flat shape the autosave engine stores; and the same items for a stored profile,
// for a statement opened before those forms.
import { SOURCES, type SeededSource } from "@/statement/statement-store";
import { shownProfile } from "./form-state";
import { compactedProfile, sectionNodes } from "./form-model";
import { assets, loans } from "./forms/assets";
import { ASSET_SUMMARY_LIST, LIABILITY_SUMMARY_LIST, business } from "./forms/business";
import { entryIndexes, parseMoney, type InformationProfile } from "@/lib/field-names";

export interface ProfileItem {
  id: string;
  category: string;
  name: string;
  description?: string;
  value: number;
}

const reader = (fields: InformationProfile) => (key: string) => {
  const v = fields[key];
  return typeof v === "string" ? v : "";
};

function item(id: string, category: string, name: string, description: string, value: number): ProfileItem | null {
  if (!Number.isFinite(value) || value <= 0) return null;
  return description ? { id, category, name, description, value } : { id, category, name, value };
}

const keep = (items: (ProfileItem | null)[]) => items.filter((i): i is ProfileItem => i !== null);
/** The first non-empty text. */
const first = (...texts: string[]) => texts.find((t) => t !== "") ?? "";

export function assetItems(fields: InformationProfile): ProfileItem[] {
  const s = reader(fields);
  const out: (ProfileItem | null)[] = [];
  const each = (prefix: string, f: (at: (field: string) => string, n: number) => ProfileItem | null) => {
    for (const n of entryIndexes(fields, prefix)) out.push(f((field) => s(`${prefix}.${n}.${field}`), n));
  };
  const valueOrPrice = (at: (f: string) => string) =>
    parseMoney(at("estimatedValue") !== "" ? at("estimatedValue") : at("purchasePrice"));
  if (s("owns-real-estate") === "yes") {
    each("assets.realEstate", (at, n) =>
      item(`real-property-${n}`, "Real Property", first(at("address"), `Property ${n + 1}`), at("additionalNotes"), valueOrPrice(at)),
    );
  }
  each("assets.investments", (at, n) =>
    item(
      `investment-property-${n}`,
      "Real Property",
      first(at("address"), `Investment Property ${n + 1}`),
      at("propertyType"),
      valueOrPrice(at),
    ),
  );
  each("assets.vehicles", (at, n) =>
    item(
      `vehicle-${n}`,
      "Vehicles",
      first(at("makeModel"), at("vehicleType"), `Vehicle ${n + 1}`),
      at("registrationNumber"),
      parseMoney(at("estimatedValue")),
    ),
  );
  for (const b of entryIndexes(fields, "assets.bank")) {
    const bankName = s(`assets.bank.${b}.bankName`);
    const prefix = `assets.bank.${b}.accounts`;
    for (const a of entryIndexes(fields, prefix)) {
      const at = (field: string) => s(`${prefix}.${a}.${field}`);
      out.push(
        item(
          `bank-${b}-account-${a}`,
          "Bank Accounts",
          first(at("accountName"), at("accountType"), bankName, `Bank Account ${a + 1}`),
          at("accountNumber"),
          parseMoney(at("balance")),
        ),
      );
    }
  }
  each("assets.otherInvestments", (at, n) =>
    item(
      `investment-${n}`,
      "Investments",
      first(at("accountName"), at("investmentType"), `Investment ${n + 1}`),
      at("institution"),
      parseMoney(at("currentValue")),
    ),
  );
  each("assets.kiwisaver", (at, n) =>
    item(`kiwisaver-${n}`, "Investments", first(at("provider"), `KiwiSaver ${n + 1}`), at("schemeType"), parseMoney(at("currentBalance"))),
  );
  each("assets.super", (at, n) =>
    item(
      `superannuation-${n}`,
      "Investments",
      first(at("fundName"), `Superannuation ${n + 1}`),
      at("membershipAccountNumber"),
      parseMoney(at("currentBalance")),
    ),
  );
  each("assets.other", (at, n) =>
    item(
      `other-asset-${n}`,
      "Personal Property",
      first(at("assetType"), `Asset ${n + 1}`),
      at("assetDescription"),
      parseMoney(at("estimatedValue")),
    ),
  );
  return keep(out);
}

export function liabilityItems(fields: InformationProfile): ProfileItem[] {
  const s = reader(fields);
  const out: (ProfileItem | null)[] = [];
  const each = (prefix: string, f: (at: (field: string) => string, n: number) => ProfileItem | null) => {
    for (const n of entryIndexes(fields, prefix)) out.push(f((field) => s(`${prefix}.${n}.${field}`), n));
  };
  const balanceOr = (at: (f: string) => string, other: string) =>
    parseMoney(at("currentBalance") !== "" ? at("currentBalance") : at(other));
  each("loans.mortgages", (at, n) =>
    item(
      `mortgage-${n}`,
      "Mortgage",
      first(at("propertyAddress"), at("lenderName"), `Mortgage ${n + 1}`),
      at("accountReferenceNumber"),
      balanceOr(at, "originalLoanAmount"),
    ),
  );
  each("loans.personal", (at, n) =>
    item(
      `personal-loan-${n}`,
      "Personal Loan",
      first(at("loanPurpose"), at("lenderName"), `Personal Loan ${n + 1}`),
      at("accountReferenceNumber"),
      balanceOr(at, "originalLoanAmount"),
    ),
  );
  each("loans.creditCards", (at, n) =>
    item(
      `credit-card-${n}`,
      "Credit Card",
      first(at("cardIssuer"), at("cardType"), `Credit Card ${n + 1}`),
      at("lastFourDigits") ? `Ending ${at("lastFourDigits")}` : "",
      parseMoney(at("currentBalance")),
    ),
  );
  each("loans.hirePurchase", (at, n) =>
    item(
      `hire-purchase-${n}`,
      "Hire Purchase",
      first(at("itemFinanced"), at("financeCompany"), `Hire Purchase ${n + 1}`),
      at("contractNumber"),
      balanceOr(at, "originalAmount"),
    ),
  );
  each("loans.storeCards", (at, n) => {
    const category = first(at("typeOfLiability"), "Other");
    return item(
      `other-liability-${n}`,
      category,
      first(at("providerCreditor"), category),
      at("accountReferenceNumber"),
      balanceOr(at, "creditLimitTotalAmount"),
    );
  });
  return keep(out);
}

/** The Business form's summary rows that take part: a category, and a value above 0. */
export function businessSummaryItems(fields: InformationProfile, list: string, idPrefix: string): ProfileItem[] {
  const s = reader(fields);
  const out: ProfileItem[] = [];
  for (const n of entryIndexes(fields, list)) {
    const category = s(`${list}.${n}.category`);
    const value = parseMoney(s(`${list}.${n}.value`));
    if (!category || !(value > 0)) continue;
    // The statement shows an empty description as a dash, so these carry one explicitly.
    out.push({ id: `${idPrefix}${out.length}`, category, name: s(`${list}.${n}.name`) || category, description: "", value });
  }
  return out;
}

/** The Business form's two summaries as the statement takes them. */
export const businessAssetItems = (fields: InformationProfile) =>
  businessSummaryItems(fields, ASSET_SUMMARY_LIST, "business-asset-");
export const businessLiabilityItems = (fields: InformationProfile) =>
  businessSummaryItems(fields, LIABILITY_SUMMARY_LIST, "business-liability-");

/** The items the three forms would hand over once opened over the stored profile (Assets opens compacted). */
export function storedProfileSources(profile: InformationProfile): SeededSource[] {
  const assetNodes = sectionNodes(assets);
  const shownAssets = shownProfile(assetNodes, compactedProfile(assetNodes, profile));
  const shownLoans = shownProfile(sectionNodes(loans), profile);
  const shownBusiness = shownProfile(sectionNodes(business), profile);
  return [
    { side: "assets", source: SOURCES.profileAssets, items: assetItems(shownAssets) },
    { side: "liabilities", source: SOURCES.profileLiabilities, items: liabilityItems(shownLoans) },
    { side: "assets", source: SOURCES.businessAssets, items: businessAssetItems(shownBusiness) },
    { side: "liabilities", source: SOURCES.businessLiabilities, items: businessLiabilityItems(shownBusiness) },
  ];
}
