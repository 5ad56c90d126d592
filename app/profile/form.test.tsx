import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ProfileDataProvider } from "@/statement/statement-store";
import { collectProfileFields } from "./editor-fields";
import { ProfileForm, ProfileSnapshotContext } from "./form";
import { compactedProfile, sectionNodes } from "./form-model";
import { FORMS } from "./forms";
import type { InformationProfile, ProfileTabId } from "@/lib/field-names";

/** One form over a given profile; `stored()` is what the next autosave would write for it. */
function show(id: ProfileTabId, profile: InformationProfile = {}) {
  const def = FORMS.find((f) => f.id === id)!;
  const view = (p: InformationProfile) => (
    <ProfileDataProvider>
      <ProfileSnapshotContext.Provider value={p}>
        <ProfileForm def={def} />
      </ProfileSnapshotContext.Provider>
    </ProfileDataProvider>
  );
  const r = render(view(profile));
  const root = r.container;
  return {
    stored: () => collectProfileFields(root),
    keys: () => Object.keys(collectProfileFields(root)),
    reload: (p: InformationProfile) => r.rerender(view(p)),
    field: (name: string) => root.querySelector<HTMLInputElement>(`[name="${name}"]`),
    choose: (name: string, value: string) =>
      fireEvent.click(root.querySelector<HTMLInputElement>(`input[name="${name}"][value="${value}"]`)!),
    count: (name: string, n: number) => fireEvent.change(root.querySelector(`select[name="${name}"]`)!, { target: { value: String(n) } }),
    type: (name: string, value: string) => fireEvent.input(root.querySelector(`[name="${name}"]`)!, { target: { value } }),
  };
}

const headings = (text: string) => screen.queryAllByText(new RegExp(`^${text} \\d+$`)).map((h) => h.textContent);

describe("form layout follows answers, counts and the stored profile", () => {
  it("emergency contacts: the count sets the blocks and their keys", () => {
    const f = show("personal-info");
    f.count("personal.emergency.count", 3);
    expect(headings("Emergency Contact")).toEqual(["Emergency Contact 1", "Emergency Contact 2", "Emergency Contact 3"]);
    expect(f.keys().filter((k) => k.startsWith("personal.emergency.")).at(0)).toBe("personal.emergency.count");
    expect(f.keys()).toContain("personal.emergency.2.notes");
    f.count("personal.emergency.count", 1);
    expect(f.keys().filter((k) => /^personal\.emergency\.[12]\./.test(k))).toEqual([]);
  });

  it("a missing answer shows neither choice and no block; the stored answer opens it", () => {
    const f = show("family-members");
    const radios = screen.getAllByRole("radio").slice(0, 2) as HTMLInputElement[];
    expect(radios.map((r) => r.checked)).toEqual([false, false]);
    expect(f.field("family.spouse.fullName")).toBeNull();
    expect(f.stored()).not.toHaveProperty("family.spouse.hasSpousePartner");
    f.reload({ "family.spouse.hasSpousePartner": "yes" });
    expect(f.field("family.spouse.fullName")).not.toBeNull();
    f.reload({});
    expect(f.field("family.spouse.fullName")).toBeNull();
  });

  it("insurance: only the answered kind stores keys, and its details start from the profile", () => {
    const f = show("insurance", { "insurance.pet.provider": "PetCo" });
    f.choose("insurance.pet.hasPolicy", "yes");
    const stored = f.stored();
    expect(Object.keys(stored).every((k) => k.startsWith("insurance.pet."))).toBe(true);
    expect(stored).toMatchObject({ "insurance.pet.hasPolicy": "yes", "insurance.pet.provider": "PetCo" });
    expect(Object.keys(stored)).toHaveLength(7);
  });

  it("advisors come back up to the last stored entry, and removing one renumbers the rest", () => {
    const f = show("advisors", { "advisors.0.name": "Ann", "advisors.3.type": "lawyer" });
    expect(headings("(Advisor|Lawyer)")).toEqual(["Advisor 1", "Advisor 2", "Advisor 3", "Lawyer 4"]);
    expect((f.field("advisors.3.type") as unknown as HTMLSelectElement).value).toBe("lawyer");
    expect(f.field("advisors.3.name")!.placeholder).toBe("Lawyer's full name");
    f.type("advisors.1.firm", "Firm B");
    fireEvent.click(screen.getAllByRole("button", { name: "Remove" })[0]);
    expect(headings("(Advisor|Lawyer)")).toEqual(["Advisor 1", "Advisor 2", "Lawyer 3"]);
    expect(f.stored()).toMatchObject({ "advisors.0.firm": "Firm B", "advisors.2.type": "lawyer" });
    expect(f.keys().some((k) => k.startsWith("advisors.3."))).toBe(false);
  });

  it("digital accounts: removing the second of three entries moves the third up and lowers the count", () => {
    const f = show("digital-accounts", { "digital.email.count": "3" });
    f.type("digital.email.2.emailAddress", "third@example.com");
    const second = screen.getByText("Email Account 2").parentElement!;
    fireEvent.click(within(second).getByRole("button", { name: "Remove" }));
    expect(f.stored()).toMatchObject({ "digital.email.count": "2", "digital.email.1.emailAddress": "third@example.com" });
  });

  it("a new family trust has one trustee and one beneficiary; removing the only trustee leaves none", () => {
    const f = show("estate-planning", { "estatePlanning.hasFamilyTrusts": "yes", "estatePlanning.trustsCount": "1" });
    expect(headings("Trustee")).toEqual(["Trustee 1"]);
    expect(headings("Beneficiary")).toEqual(["Beneficiary 1"]);
    const trustee = screen.getByText("Trustee 1").parentElement!;
    fireEvent.click(within(trustee).getByRole("button", { name: "Remove" }));
    expect(headings("Trustee")).toEqual([]);
    expect(f.stored()["estatePlanning.trusts.0.trustees.count"]).toBe("0");
    // The add button stays, and brings a trustee back.
    fireEvent.click(screen.getByRole("button", { name: "+ Add Trustee" }));
    expect(headings("Trustee")).toEqual(["Trustee 1"]);
    fireEvent.click(within(screen.getByText("Beneficiary 1").parentElement!).getByRole("button", { name: "Remove" }));
    expect(screen.getByRole("button", { name: "+ Add Beneficiary" })).toBeInTheDocument();
  });

  it("final wishes: \"Add Message\" stands beside the title \"Specific Messages\"", () => {
    show("final-wishes");
    const title = screen.getByText("Specific Messages");
    expect(within(title.parentElement!).getByRole("button", { name: "Add Message" })).toBeInTheDocument();
  });

  it("the legal status selects and the spouse's citizenship follow the profile, cleared when the key is missing", () => {
    const f = show("personal-info", { "personal.maritalStatus": "married", "personal.citizenship": "citizen" });
    const value = (form: typeof f, name: string) => (form.field(name) as unknown as HTMLSelectElement).value;
    expect([value(f, "personal.maritalStatus"), value(f, "personal.citizenship")]).toEqual(["married", "citizen"]);
    f.reload({ "personal.citizenship": "citizen" });
    expect([value(f, "personal.maritalStatus"), value(f, "personal.citizenship")]).toEqual(["", "citizen"]);
    const g = show("family-members", { "family.spouse.hasSpousePartner": "yes", "family.spouse.citizenshipStatus": "citizen" });
    expect(value(g, "family.spouse.citizenshipStatus")).toBe("citizen");
    g.reload({ "family.spouse.hasSpousePartner": "yes" });
    expect(value(g, "family.spouse.citizenshipStatus")).toBe("");
  });

  it("real estate: \"yes\" gives one block, each block has its Remove, \"no\" empties the list", () => {
    const f = show("assets");
    f.choose("owns-real-estate", "yes");
    expect(headings("Real Estate Property")).toEqual(["Real Estate Property 1"]);
    fireEvent.click(screen.getByRole("button", { name: "Add Another Property" }));
    expect(screen.getAllByRole("button", { name: "Remove" })).toHaveLength(2);
    fireEvent.click(screen.getAllByRole("button", { name: "Remove" })[0]);
    fireEvent.click(screen.getByRole("button", { name: "Remove" }));
    expect(headings("Real Estate Property")).toEqual([]);
    f.choose("owns-real-estate", "no");
    f.choose("owns-real-estate", "yes");
    expect(headings("Real Estate Property")).toEqual(["Real Estate Property 1"]);
    f.type("assets.realEstate.0.address", "1 Main St");
    fireEvent.click(screen.getByRole("button", { name: "Add Another Property" }));
    f.choose("owns-real-estate", "no");
    f.choose("owns-real-estate", "yes");
    expect(headings("Real Estate Property")).toEqual(["Real Estate Property 1"]);
    expect(f.field("assets.realEstate.0.address")!.value).toBe("");
  });

  it("final wishes: each answer opens only its own fields", () => {
    const f = show("final-wishes", { "flowers-donations": "both", "body-disposition": "burial" });
    expect(f.field("finalWishes.preferredCharitiesForDonations")).not.toBeNull();
    expect(f.field("finalWishes.preferredFlowerTypes")).not.toBeNull();
    expect(f.field("finalWishes.cemeteryPreference")).not.toBeNull();
    f.choose("flowers-donations", "flowers");
    f.choose("body-disposition", "cremation");
    expect(f.field("finalWishes.preferredCharitiesForDonations")).toBeNull();
    expect(f.field("finalWishes.cemeteryPreference")).toBeNull();
    expect(f.field("finalWishes.dispositionOfAshes")).not.toBeNull();
  });

  it("assets open compacted from their own read; a stored property is shown filled once the answer is \"yes\"", async () => {
    const def = FORMS.find((f) => f.id === "assets")!;
    const opening = async () =>
      compactedProfile(sectionNodes(def), {
        "assets.realEstate.0.address": "1 Harbour Rd",
        "assets.realEstate.2.address": "9 Hill St",
        "assets.vehicles.count": "1",
        "assets.vehicles.0.makeModel": "Corolla",
        "assets.vehicles.1.makeModel": "Hilux",
        "assets.bank.3.bankName": "First Bank",
        "assets.bank.3.accounts.4.accountName": "Everyday",
        "online-banking-3": "yes",
      });
    const r = render(
      <ProfileDataProvider>
        <ProfileForm def={def} opening={opening} />
      </ProfileDataProvider>,
    );
    const value = (name: string) => r.container.querySelector<HTMLInputElement>(`[name="${name}"]`)?.value;
    await waitFor(() => expect(value("assets.vehicles.1.makeModel")).toBe("Hilux"));
    expect(value("assets.vehicles.count")).toBe("2");
    expect(value("assets.bank.0.bankName")).toBe("First Bank");
    expect(value("assets.bank.0.accounts.0.accountName")).toBe("Everyday");
    expect(r.container.querySelector<HTMLInputElement>('[name="online-banking-0"][value="yes"]')!.checked).toBe(true);
    expect(value("assets.realEstate.0.address")).toBeUndefined();
    fireEvent.click(r.container.querySelector('input[name="owns-real-estate"][value="yes"]')!);
    await waitFor(() => expect(value("assets.realEstate.1.address")).toBe("9 Hill St"));
    expect(value("assets.realEstate.0.address")).toBe("1 Harbour Rd");
  });

  it("each business trust has its own loans, GST and advisors; the three questions are asked in the first block", () => {
    const f = show("business", {
      "business.hasBusiness": "yes",
      "business.isBusinessTrust": "yes",
      "business.businessTrustsCount": "2",
      "business.hasLoans": "yes",
      "business.isGstRegisteredTrust": "yes",
      "business.hasBankAccounts": "yes",
    });
    for (const t of [0, 1]) {
      for (const k of ["loans.0.provider", "loans.0.currentBalance", "gst.filingBasis", "gst.filingFrequency", "advisors.0.type", "advisors.0.contactInfo", "bank1"]) {
        expect(f.field(`business.trusts.${t}.${k}`), `${t}.${k}`).not.toBeNull();
      }
    }
    expect(screen.getAllByRole("radiogroup", { name: "Does this trust have any business loans?" })).toHaveLength(1);
    expect(screen.getAllByText("Bank Accounts")).toHaveLength(2);
    const second = screen.getByText("Business Trust 2").closest("div.border")!;
    fireEvent.click(within(second as HTMLElement).getByRole("button", { name: "+ Add Bank Account" }));
    expect(within(second as HTMLElement).getByText("Bank 2")).toBeInTheDocument();
    expect(f.field("business.trusts.1.bank2")).not.toBeNull();
    f.reload({ ...f.stored(), "business.trusts.0.bank3": "anz" });
    expect(f.field("business.trusts.0.bank2")).not.toBeNull();
    expect(f.field("business.trusts.0.bank3")).not.toBeNull();
  });

  it("business counts never go below one and fall back to one", () => {
    const f = show("business", { "business.hasBusiness": "yes", "business.isCompany": "yes", "business.companiesCount": "x" });
    expect(headings("Company")).toEqual(["Company 1"]);
    const options = Array.from((f.field("business.companiesCount") as unknown as HTMLSelectElement).options).map((o) => o.value);
    expect(options).toEqual(["1", "2", "3", "4", "5"]);
  });
});
