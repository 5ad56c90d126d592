// Business and Advisors.
import {
  area,
  date,
  group,
  opts,
  select,
  text,
  textOpts,
  upload,
  when,
  yesNo,
  type FormDef,
  type ListNode,
  type Node,
  type StateReader,
} from "../form-model";
import { EXAMPLE_EMAIL } from "./personal";

const people = (list: string, heading: string, add: string, namePh: string): ListNode => ({
  t: "list",
  list,
  title: "",
  heading,
  add,
  remove: "Remove",
  fields: [
    text(`${list}.<j>.name`, "Name", namePh),
    text(`${list}.<j>.id`, "ID Number", "ID number"),
    text(`${list}.<j>.email`, "Email", "Email address"),
  ],
});

const summary = (list: string, categories: string[], namePh: string, removeText: string, add: string): ListNode => ({
  t: "list",
  list,
  title: "",
  add,
  remove: removeText,
  fields: [
    select(`${list}.<i>.category`, "Category", textOpts("Select Category", ...categories)),
    text(`${list}.<i>.name`, "Name/Description", namePh),
    text(`${list}.<i>.value`, "Value ($)", "e.g., 10000"),
  ],
});

export const ASSET_SUMMARY_LIST = "business.assetsSummary";
export const LIABILITY_SUMMARY_LIST = "business.liabilitiesSummary";
const BANKS = opts("Select Bank", ["anz", "ANZ"], ["asb", "ASB"], ["bnz", "BNZ"], ["westpac", "Westpac"]);

const selfEmployed: Node[] = [
  text("business.selfEmployed.accNumber", "Your ACC number", "Enter ACC number"),
  select(
    "business.selfEmployed.accCoverage",
    "Select ACC coverage",
    opts(
      "Select ACC coverage",
      ["work-cover-only", "Work Cover Only"],
      ["cover-plus", "Cover Plus"],
      ["cover-plus-extra", "Cover Plus Extra"],
    ),
  ),
  yesNo("business.hasIncomeProtection", "Do you have income protection insurance?", [
    text("business.selfEmployed.incomeProtection.provider", "Insurance Provider", "Insurance provider name"),
    text("business.selfEmployed.incomeProtection.policyNumber", "Insurance Policy Number", "Policy number"),
  ]),
  area("business.selfEmployed.coverageDetails", "Coverage details, or terms of cover and all", 4, "Enter coverage details and terms"),
  yesNo("business.isGstRegistered", "Are you GST registered?", [
    select(
      "business.selfEmployed.gstFilingBasis",
      "GST Filing Basis",
      opts("Select Filing Basis", ["invoice", "Invoice"], ["payments", "Payments"], ["hybrid", "Hybrid"]),
    ),
    select(
      "business.selfEmployed.gstFilingFrequency",
      "GST Filing Frequency",
      opts("Select frequency", ["monthly", "Monthly"], ["two-monthly", "Two-monthly"], ["six-monthly", "Six-monthly"]),
    ),
  ]),
];

const companies: ListNode = {
  t: "list",
  list: "business.companies",
  title: "Company",
  count: { key: "business.companiesCount", label: "How many companies do you have?", min: 1 },
  fallback: 1,
  min: 1,
  fields: [
    text("business.companies.<i>.companyName", "Company Name", "Company name"),
    text("business.companies.<i>.irdNumber", "IRD Number", "IRD number"),
    text("business.companies.<i>.companyNumber", "Company Number", "Company number"),
    text("business.companies.<i>.registeredAddress", "Registered Office Address", "Registered office address"),
    text("business.companies.<i>.businessAddress", "Business Address", "Business address"),
    text("business.companies.<i>.contactInfo", "Contact Information", "Contact information"),
    people("business.companies.<i>.directors", "Directors", "+ Add Director", "Director name"),
    people("business.companies.<i>.shareholders", "Shareholders", "+ Add Shareholder", "Shareholder name"),
    group("Documents", [
      upload("Certificate of Incorporation", "upload-certificate-of-incorporation", "business", "click"),
      upload("Company Constitution", "upload-company-constitution", "business", "click"),
      upload("Shareholder Agreement", "upload-shareholder-agreement", "business", "click"),
    ]),
  ],
};

const partnerships: ListNode = {
  t: "list",
  list: "business.partnerships",
  title: "Partnership",
  count: { key: "business.partnershipsCount", label: "How many partnerships do you have?", min: 1 },
  fallback: 1,
  min: 1,
  fields: [
    text("business.partnerships.<i>.name", "Partnership Name", "Partnership name"),
    text("business.partnerships.<i>.irdNumber", "IRD Number", "IRD number"),
    text("business.partnerships.<i>.address", "Business Address", "Business address"),
    text("business.partnerships.<i>.contactInfo", "Contact Information", "Contact information"),
    { ...people("business.partnerships.<i>.partners", "Partners", "+ Add Partner", "Partner name"), min: 1 },
    upload("Partnership Agreement", "upload-partnership-agreement", "business", "click"),
  ],
};

/** A trust-wide question: asked in the first trust block only, and every block follows its answer. */
const askedOnce = (key: string, label: string): Node => ({ t: "once", nodes: [yesNo(key, label)] });

const trusts: ListNode = {
  t: "list",
  list: "business.trusts",
  title: "Business Trust",
  count: { key: "business.businessTrustsCount", label: "How many business trusts do you have?", min: 1 },
  fallback: 1,
  min: 1,
  fields: [
    text("business.trusts.<i>.name", "Name of Trust", "e.g., Smith Family Business Trust"),
    date("business.trusts.<i>.dateEstablished", "Date Established"),
    text("business.trusts.<i>.purpose", "Purpose", "e.g., Investment, Retirement"),
    text("business.trusts.<i>.irdNumber", "IRD Number", "e.g., 123456789"),
    text("business.trusts.<i>.assets", "Assets", "e.g., Real Estate, Investments"),
    text("business.trusts.<i>.address", "Address", "e.g., 123 Main St, Auckland"),
    text("business.trusts.<i>.administrator", "Administrator", "e.g., John Smith"),
    text("business.trusts.<i>.settlor", "Settlor", "e.g., Jane Smith"),
    text("business.trusts.<i>.settlorIrdNumber", "Settlor IRD Number", "e.g., 123456789"),
    people("business.trusts.<i>.trustees", "Trustees", "+ Add Trustee", "Trustee name"),
    people("business.trusts.<i>.beneficiaries", "Beneficiaries", "+ Add Beneficiary", "Beneficiary name"),
    group("Bank Accounts", [
      askedOnce("business.hasBankAccounts", "Does this trust have bank accounts?"),
      when("business.hasBankAccounts", ["yes"], [
        select("business.trusts.<i>.bank1", "Bank 1", BANKS),
        text("business.trusts.<i>.accountsCount", "Number of Accounts", "1"),
        {
          t: "list",
          list: "business.trusts.<i>.bank",
          title: "",
          indexFrom: 2,
          add: "+ Add Bank Account",
          fields: [select("business.trusts.<i>.bank<j>", "Bank <k>", BANKS)],
        },
      ]),
    ]),
    group("Business Loans", [
      askedOnce("business.hasLoans", "Does this trust have any business loans?"),
      when("business.hasLoans", ["yes"], [
        {
          t: "list",
          list: "business.trusts.<i>.loans",
          title: "",
          min: 1,
          add: "+ Add Loan",
          remove: "Remove",
          fields: [
            select("business.trusts.<i>.loans.<j>.provider", "Loan <n> Provider", textOpts("Select Provider", "ANZ", "ASB", "BNZ", "Westpac")),
            text("business.trusts.<i>.loans.<j>.currentBalance", "Current Balance", "e.g., 10000"),
          ],
        },
      ]),
    ]),
    group("GST Registration", [
      askedOnce("business.isGstRegisteredTrust", "Is this trust GST registered?"),
      when("business.isGstRegisteredTrust", ["yes"], [
        select("business.trusts.<i>.gst.filingBasis", "GST Filing Basis", textOpts("Select Filing Basis", "Invoice", "Payments", "Hybrid")),
        select(
          "business.trusts.<i>.gst.filingFrequency",
          "GST Filing Frequency",
          textOpts("Select Filing Frequency", "Monthly", "Two-monthly", "Six-monthly"),
        ),
      ]),
    ]),
    group("Business Advisors", [
      {
        t: "list",
        list: "business.trusts.<i>.advisors",
        title: "",
        min: 1,
        add: "+ Add Business Advisor",
        remove: "Remove",
        fields: [
          select(
            "business.trusts.<i>.advisors.<j>.type",
            "Advisor <n> Type",
            textOpts("Select Type", "Accountant", "Lawyer", "Financial Advisor", "Tax Advisor"),
          ),
          text("business.trusts.<i>.advisors.<j>.name", "Name", "e.g., John Smith"),
          text("business.trusts.<i>.advisors.<j>.contactInfo", "Contact Information", `e.g., ${EXAMPLE_EMAIL}, 021 123 4567`),
        ],
      },
    ]),
  ],
};

// The two summaries belong to the whole form, below the trust blocks.
const trustWide: Node[] = [
  group("Assets Summary", [
    summary(
      ASSET_SUMMARY_LIST,
      ["Real Estate", "Investments", "Cash", "Equipment", "Inventory", "Business Assets"],
      "e.g., Office Building",
      "Remove Asset",
      "+ Add Asset",
    ),
  ]),
  group("Liabilities Summary", [
    summary(
      LIABILITY_SUMMARY_LIST,
      ["Business Loan", "Credit Card", "Overdraft", "Line of Credit", "Other"],
      "e.g., Business Loan - ANZ",
      "Remove Liability",
      "+ Add Liability",
    ),
  ]),
];

export const business: FormDef = {
  id: "business",
  subtitle: "Provide certain about your business for estate planning.",
  sections: [
    {
      nodes: [
        yesNo("business.hasBusiness", "Do you have any business?", [
          group("Business Type", [
            yesNo("business.isSelfEmployed", "Self Employed", selfEmployed),
            yesNo("business.isCompany", "Company", [companies]),
            yesNo("business.isPartnership", "Partnership", [partnerships]),
            yesNo("business.isBusinessTrust", "Business Trust", [trusts, ...trustWide]),
          ]),
        ]),
      ],
    },
  ],
};

const ADVISOR_TYPES = [
  ["accountant", "Accountant"],
  ["lawyer", "Lawyer"],
  ["financial-advisor", "Financial Advisor"],
  ["banker", "Banker"],
  ["insurance-broker", "Insurance Broker"],
] as const;

/** Placeholders by advisor type: name, firm, phone, email, contact person, services. */
const ADVISOR_PLACEHOLDERS: Record<string, readonly string[]> = {
  accountant: ["Accountant's full name", "Name of accounting firm", "Accountant's phone number", "Accountant's email address", "Primary contact at the firm", "e.g., Tax returns, estate planning, etc."],
  lawyer: ["Lawyer's full name", "Name of law firm", "Lawyer's phone number", "Lawyer's email address", "Primary contact at the firm", "e.g., Estate planning, family law, etc."],
  "financial-advisor": ["Advisor's full name", "Name of firm or company", "Advisor's phone number", "Advisor's email address", "Primary contact at the firm", "e.g., Retirement planning, investment management, etc."],
  banker: ["Banker's full name", "Name of bank", "Banker's phone number", "Banker's email address", "Primary contact at the bank", "e.g., Personal banking, mortgage, business banking, etc."],
  "insurance-broker": ["Broker's full name", "Name of insurance company", "Broker's phone number", "Broker's email address", "Primary contact at the company", "e.g., Life insurance, home insurance, auto insurance, etc."],
  "": ["Advisor's full name", "Name of firm or company", "Advisor's phone number", "Advisor's email address", "Primary contact at the firm", "e.g., Services provided"],
};
const advisorPh = (slot: number) => (read: StateReader) =>
  (ADVISOR_PLACEHOLDERS[read("advisors.<i>.type")] ?? ADVISOR_PLACEHOLDERS[""])[slot];
const advisorTitle = (read: StateReader) =>
  ADVISOR_TYPES.find(([v]) => v === read("advisors.<i>.type"))?.[1] ?? "Advisor";

export const advisors: FormDef = {
  id: "advisors",
  subtitle: "Add information about your advisors such as your accountant, lawyer, or financial advisor.",
  sections: [
    {
      nodes: [
        {
          t: "list",
          list: "advisors",
          title: advisorTitle,
          add: "+ Add Another Advisor",
          remove: "Remove",
          fields: [
            select("advisors.<i>.type", "Type", opts("Select advisor type", ...ADVISOR_TYPES), true),
            text("advisors.<i>.name", "Name", advisorPh(0)),
            text("advisors.<i>.firm", "Firm/Company", advisorPh(1)),
            text("advisors.<i>.phone", "Phone Number", advisorPh(2)),
            text("advisors.<i>.email", "Email", advisorPh(3)),
            text("advisors.<i>.contactPerson", "Contact Person", advisorPh(4)),
            text("advisors.<i>.clientCode", "Client Code", "Your client code or reference number"),
            area("advisors.<i>.services", "Services Provided", 3, advisorPh(5)),
          ],
        },
      ],
    },
  ],
};
