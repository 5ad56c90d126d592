import { describe, expect, it } from "vitest";
import { keyTemplates } from "@/test/profile-forms";
import { FORMS } from "../profile/forms";
import { fillKey } from "../lib/field-names";
import { PROFILE_SECTION_RULES, sectionOfKey, sectionPart } from "./section-rules";

const SECTION_OF_FORM: Record<string, string> = {
  "personal-info": "personal_information",
  "family-members": "family_members",
  insurance: "insurance",
  business: "business",
  advisors: "advisors",
  assets: "assets",
  loans: "loans",
  "estate-planning": "estate_planning",
  "digital-accounts": "digital_accounts",
  healthcare: "healthcare",
  "final-wishes": "final_wishes",
};

describe("the section split", () => {
  const owned = FORMS.flatMap((def) =>
    [...keyTemplates(def)].map((t) => [fillKey(t, [1, 2]), SECTION_OF_FORM[def.id]] as const),
  );

  it("puts every key of every form into exactly one section, its form's", () => {
    const profile = Object.fromEntries(owned.map(([key]) => [key, "x"]));
    const parts = PROFILE_SECTION_RULES.map((rule) => [rule.sectionName, sectionPart(rule, profile)] as const);
    const wrong = owned.filter(([key, section]) => {
      const holders = parts.filter(([, part]) => key in part).map(([name]) => name);
      return holders.length !== 1 || holders[0] !== section;
    });
    expect(wrong).toEqual([]);
  });

  it.each([
    // Keys that hold another section's word stay with their form.
    ["assets.bank.0.accounts.1.accountNumber", "assets"],
    ["digital.financial.0.username", "digital_accounts"],
    ["contact.mobile", "personal_information"],
    ["will", "personal_information"],
    ["spouse-will", "family_members"],
    ["online-banking-3", "assets"],
    // Members of no form: the first rule with a matching word.
    ["willExecutor.name", "personal_information"],
    ["legacy.trustDeed", "estate_planning"],
    ["testField", null],
    ["__auto__12", null],
    ["_lastModified", null],
    ["statement.manual.0.name", null],
  ])("%s goes to %s", (key, section) => {
    expect(sectionOfKey(key)).toBe(section);
  });
});
