import { describe, expect, it } from "vitest";
import { assetItems, businessSummaryItems, liabilityItems, storedProfileSources } from "./statement-items";

describe("items for the statement", () => {
  it("assets: values as typed, fallbacks for names and values, real estate only while owned", () => {
    const fields = {
      "owns-real-estate": "no",
      "assets.realEstate.0.estimatedValue": "$900,000",
      "assets.investments.0.estimatedValue": "",
      "assets.investments.0.purchasePrice": "$350,000",
      "assets.investments.0.propertyType": "house",
      "assets.vehicles.0.estimatedValue": "25k",
      "assets.vehicles.0.vehicleType": "car",
      "assets.vehicles.1.estimatedValue": "N/A",
      "assets.bank.0.bankName": "ANZ",
      "assets.bank.0.accounts.0.balance": "$1,200.50",
      "assets.bank.0.accounts.0.accountNumber": "12-3456",
      "assets.bank.0.accounts.1.balance": "",
      "assets.other.2.estimatedValue": "$5,000",
    };
    expect(assetItems(fields)).toEqual([
      { id: "investment-property-0", category: "Real Property", name: "Investment Property 1", description: "house", value: 350000 },
      { id: "vehicle-0", category: "Vehicles", name: "car", value: 25 },
      { id: "bank-0-account-0", category: "Bank Accounts", name: "ANZ", description: "12-3456", value: 1200.5 },
      { id: "other-asset-2", category: "Personal Property", name: "Asset 3", value: 5000 },
    ]);
    expect(assetItems({ ...fields, "owns-real-estate": "yes" })[0]).toEqual({
      id: "real-property-0",
      category: "Real Property",
      name: "Property 1",
      value: 900000,
    });
  });

  it("liabilities: balance or original amount, card endings, store-card categories", () => {
    expect(
      liabilityItems({
        "loans.mortgages.0.currentBalance": "",
        "loans.mortgages.0.originalLoanAmount": "$300,000",
        "loans.mortgages.0.lenderName": "BNZ",
        "loans.creditCards.0.lastFourDigits": "4321",
        "loans.creditCards.0.currentBalance": "$2,500",
        "loans.storeCards.0.typeOfLiability": "buy-now-pay-later",
        "loans.storeCards.0.currentBalance": "$750",
        "loans.personal.0.currentBalance": "0",
      }),
    ).toEqual([
      { id: "mortgage-0", category: "Mortgage", name: "BNZ", value: 300000 },
      { id: "credit-card-0", category: "Credit Card", name: "Credit Card 1", description: "Ending 4321", value: 2500 },
      { id: "other-liability-0", category: "buy-now-pay-later", name: "buy-now-pay-later", value: 750 },
    ]);
  });

  it("business summaries: rows without a category or a positive value use up no id", () => {
    const list = "business.assetsSummary";
    const fields = {
      [`${list}.0.category`]: "",
      [`${list}.0.value`]: "100",
      [`${list}.1.category`]: "Cash",
      [`${list}.1.value`]: "0",
      [`${list}.2.category`]: "Cash",
      [`${list}.2.name`]: "",
      [`${list}.2.value`]: "2500",
    };
    expect(businessSummaryItems(fields, list, "business-asset-")).toEqual([
      { id: "business-asset-0", category: "Cash", name: "Cash", description: "", value: 2500 },
    ]);
  });
});

describe("the statement's items for a stored profile", () => {
  it("are those the forms would hand over once opened: closed blocks and entries past a count give none", () => {
    const sources = storedProfileSources({
      "owns-real-estate": "yes",
      "assets.realEstate.3.address": "1 Harbour Rd",
      "assets.realEstate.3.estimatedValue": "$500,000",
      "assets.other.0.estimatedValue": "$5,000",
      "loans.creditCards.count": "1",
      "loans.creditCards.0.currentBalance": "$300",
      "loans.creditCards.1.currentBalance": "$900",
      // The summaries count only while the business trust block is open.
      "business.hasBusiness": "no",
      "business.isBusinessTrust": "yes",
      "business.assetsSummary.0.category": "Cash",
      "business.assetsSummary.0.value": "1,234",
    });
    const values = Object.fromEntries(sources.map((s) => [s.source, s.items.map((i) => [i.id, i.value])]));
    expect(values).toEqual({
      "information-profile:assets": [
        ["real-property-0", 500000],
        ["other-asset-0", 5000],
      ],
      "information-profile:liabilities": [["credit-card-0", 300]],
      "business:assets": [],
      "business:liabilities": [],
    });
    const open = storedProfileSources({
      "business.hasBusiness": "yes",
      "business.isBusinessTrust": "yes",
      "business.assetsSummary.0.category": "Cash",
      "business.assetsSummary.0.value": "1,234",
    });
    expect(open.find((s) => s.source === "business:assets")?.items.map((i) => i.value)).toEqual([1234]);
  });
});
