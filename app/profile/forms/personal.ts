// Personal Info, Family Members and Insurance.
import {
  area,
  date,
  group,
  opts,
  select,
  text,
  upload,
  yesNo,
  type FormDef,
  type Node,
} from "../form-model";

export const EXAMPLE_EMAIL = "name@example.com";
const SUBTITLE = "Store all important information that your family and advisors may need.";

const CITIZENSHIP = opts(
  "Select status",
  ["citizen", "Citizen"],
  ["permanent-resident", "Permanent Resident"],
  ["work-visa", "Work Visa"],
  ["student-visa", "Student Visa"],
);

export const personalInfo: FormDef = {
  id: "personal-info",
  subtitle: SUBTITLE,
  sections: [
    {
      title: "Basic Information",
      tour: "basic-info",
      nodes: [
        text("personal.fullName", "Full Legal Name *", "John Michael Smith"),
        date("personal.dateOfBirth", "Date of Birth"),
        text("personal.placeOfBirth", "Place of Birth", "Auckland, New Zealand"),
        text("personal.irdNumber", "IRD Number", "000-000-000"),
      ],
    },
    {
      title: "Contact Information",
      tour: "contact-info",
      nodes: [
        text("contact.email", "Email Address *", EXAMPLE_EMAIL),
        text("contact.mobile", "Mobile Phone Number *", "027 123 4567"),
        text("contact.residentialAddress", "Residential Address", "123 Main Street, Wellington"),
        text("contact.postalAddress", "Postal Address (if different)", "PO Box 1234, Wellington"),
      ],
    },
    {
      title: "Legal Status",
      nodes: [
        select(
          "personal.maritalStatus",
          "Marital Status",
          opts(
            "Select status",
            ["single", "Single"],
            ["married", "Married"],
            ["divorced", "Divorced"],
            ["widowed", "Widowed"],
          ),
          true,
        ),
        select("personal.citizenship", "Citizenship/Residency Status", CITIZENSHIP, true),
      ],
    },
    {
      title: "Identification",
      tour: "identity-docs",
      nodes: [
        text("personal.passportNumber", "Passport Number", "LA1234567"),
        text("personal.driverLicenceNumber", "Driver Licence Number", "AB123456"),
        text("personal.driverLicenceVersion", "Driver Licence Version Number", "123"),
      ],
    },
    {
      title: "Legal Documents",
      nodes: [
        yesNo("property-agreement", "Do you have a Relationship Property Agreement?", [
          upload("Upload Property Agreement (optional)", "upload-property-agreement", "legal", "click"),
        ]),
        yesNo("will", "Do you have a Will?", [upload("Upload Will (optional)", "upload-will", "legal", "click")]),
        yesNo("power-attorney", "Do you have a Power of Attorney (Ordinary or Enduring)?", [
          upload("Upload Ordinary or EPA (optional)", "upload-poa", "legal", "click"),
        ]),
        yesNo("marriage-certificate", "Do you have a Marriage Certificate?", [
          upload("Upload Marriage Certificate (optional)", "upload-marriage-certificate", "relationships", "click"),
        ]),
      ],
    },
    {
      title: "Emergency Contacts",
      nodes: [
        {
          t: "list",
          list: "personal.emergency",
          title: "Emergency Contact",
          count: { key: "personal.emergency.count", label: "How many emergency contacts would you like to add?" },
          fields: [
            text("personal.emergency.<i>.fullName", "Full Name", "Contact's Full Name"),
            text("personal.emergency.<i>.relationship", "Relationship", "e.g., Friend, Sibling, Neighbour"),
            text("personal.emergency.<i>.mobile", "Mobile Phone Number", "027 123 4567"),
            text("personal.emergency.<i>.alternatePhone", "Alternative Phone Number", "e.g., Home or Work"),
            text("personal.emergency.<i>.email", "Email Address", EXAMPLE_EMAIL),
            text("personal.emergency.<i>.address", "Residential Address", "123 Main Street, Wellington"),
            area(
              "personal.emergency.<i>.notes",
              "Additional Notes",
              3,
              "Any specific instructions or information for this contact",
            ),
          ],
        },
      ],
    },
  ],
};

export const familyMembers: FormDef = {
  id: "family-members",
  subtitle: SUBTITLE,
  sections: [
    {
      title: "Spouse or Partner",
      nodes: [
        yesNo("family.spouse.hasSpousePartner", "Do you have a spouse/partner?", [
          text("family.spouse.fullName", "Full Name", "Partner's Full Name"),
          text("family.spouse.placeOfBirth", "Place of Birth", "Auckland, New Zealand"),
          text("family.spouse.mobile", "Mobile Phone Number", "027 123 4567"),
          text("family.spouse.address", "Street Address (if different)", "Address (if different)"),
          select("family.spouse.citizenshipStatus", "Citizenship/Residency Status", CITIZENSHIP, true),
          text("family.spouse.driversLicense", "Driver's License Number", "AB123456"),
          date("family.spouse.dateOfBirth", "Date of Birth"),
          text("family.spouse.irdNumber", "IRD Number", "000-000-000"),
          text("family.spouse.email", "Email Address", EXAMPLE_EMAIL),
          text("family.spouse.passportNumber", "Passport Number", "LA1234567"),
          text("family.spouse.driversLicenseVersion", "Driver's License Version Number", "123"),
          yesNo("spouse-will", "Does your spouse/partner have a Will?", [
            upload("Upload Spouse/Partner's Will (optional)", "upload-spouse-will", "relationships", "click"),
          ]),
          yesNo(
            "family.spouse.hasPowerOfAttorney",
            "Does your spouse/partner have a Power of Attorney (Ordinary or Enduring)?",
            [upload("Upload Spouse/Partner's Power of Attorney (optional)", "upload-spouse-poa", "relationships", "click")],
          ),
        ]),
      ],
    },
    {
      title: "Children",
      nodes: [
        {
          t: "list",
          list: "family.children",
          title: "Child",
          count: { key: "family.children.count", label: "How many children do you have?" },
          fields: [
            text("family.children.<i>.fullName", "Full Name", "Child's Full Name"),
            select(
              "family.children.<i>.relationship",
              "Relationship",
              opts(
                "Select relationship",
                ["son", "Son"],
                ["daughter", "Daughter"],
                ["step-son", "Step-son"],
                ["step-daughter", "Step-daughter"],
                ["adopted", "Adopted"],
              ),
            ),
            text("family.children.<i>.email", "Email Address", EXAMPLE_EMAIL),
            text("family.children.<i>.address", "Address", "123 Main Street, Wellington"),
            date("family.children.<i>.dateOfBirth", "Date of Birth"),
            select(
              "family.children.<i>.livingSituation",
              "Living Situation",
              opts(
                "Select living situation",
                ["at-home", "At home"],
                ["independent", "Independent"],
                ["university", "University"],
                ["other", "Other"],
              ),
            ),
            text("family.children.<i>.phone", "Phone Number", "027 123 4567"),
            area("family.children.<i>.notes", "Notes", 3, "Any additional information"),
          ],
        },
      ],
    },
  ],
};

/** The policy kinds in their order, with the question and its explanation. */
export const INSURANCE_KINDS: readonly [kind: string, question: string, explanation: string][] = [
  ["home", "Do you have Home Insurance?", "Home insurance covers damage to your home due to fire, storm, and natural disasters."],
  ["contents", "Do you have Contents Insurance?", "Contents insurance protects your personal belongings and valuables from damage, theft, or loss."],
  ["life", "Do you have Life Insurance?", "Life insurance pays a lump sum, providing financial support for your loved ones."],
  ["incomeProtection", "Do you have Income Protection Insurance?", "Income protection provides regular payments to replace part of your income if you can't work due to illness or injury."],
  ["tpd", "Do you have Total & Permanent Disability (TPD) Insurance?", "TPD insurance provides a lump sum payment if you become totally and permanently disabled."],
  ["trauma", "Do you have Trauma/Critical Illness Insurance?", "Trauma insurance pays a lump sum if you're diagnosed with a specific critical illness or medical condition, such as cancer, heart attack, or stroke."],
  ["health", "Do you have Health/Medical Insurance?", "Health insurance covers private medical costs, helping you pay for doctor's visits, specialists, and hospital stays."],
  ["travel", "Do you have Overseas Travel Insurance?", "Travel insurance provides a lump sum payment for help overseas in the event of an emergency, medical, or other unforeseen event."],
  ["mortgageProtection", "Do you have Mortgage Protection Insurance?", "Mortgage protection insurance pays your mortgage if you can't work due to illness, injury, or other unforeseen event."],
  ["pet", "Do you have Pet Insurance?", "Pet insurance covers veterinary costs, if your pet gets sick or injured, including routine care and emergencies."],
  ["landlord", "Do you have Landlord Insurance?", "Landlord insurance protects property owners against financial loss of rents, damage, and liability claims."],
];

const policyDetails = (kind: string): Node[] => [
  text(`insurance.${kind}.provider`, "Insurance Provider", "e.g., AIA, Southern Cross"),
  text(`insurance.${kind}.policyNumber`, "Policy Number", "e.g., ABC12345"),
  text(`insurance.${kind}.premiumAmount`, "Premium Amount", "e.g., $500.00 per month"),
  text(`insurance.${kind}.coverAmount`, "Cover Amount", "e.g., $500,000"),
  select(
    `insurance.${kind}.premiumFrequency`,
    "Premium Frequency",
    opts("Select frequency", ["monthly", "Monthly"], ["quarterly", "Quarterly"], ["annually", "Annually"]),
  ),
  area(`insurance.${kind}.notes`, "Additional Notes", 3, "Any relevant information about this policy"),
];

export const insurance: FormDef = {
  id: "insurance",
  subtitle: "Record your insurance policies to make it easier for loved ones to find and manage them when needed.",
  sections: [
    {
      nodes: INSURANCE_KINDS.map(([kind, question, explanation]) =>
        group(undefined, [{ ...yesNo(`insurance.${kind}.hasPolicy`, question, policyDetails(kind)), hint: explanation }]),
      ),
    },
  ],
};
