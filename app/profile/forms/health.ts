// Healthcare and Final Wishes.
import { area, date, note, opts, radio, select, text, upload, yesNo, type FormDef, type Node } from "../form-model";

const LEVEL = opts("Select level", ["primary", "Primary"], ["secondary", "Secondary"], ["backup", "Backup"]);

const healthList = (name: string, count: string, title: string, add: string, fields: Node[]): Node => ({
  t: "list",
  list: `health.${name}`,
  title,
  count: { key: `health.${name}.count`, label: count },
  fallback: 0,
  add,
  remove: "Remove",
  fields,
});

const doctor = (list: string, relationshipPh: string): Node[] => [
  text(`health.${list}.<i>.doctorName`, "Doctor Name", "Full name"),
  text(`health.${list}.<i>.phoneNumber`, "Phone Number", "Phone number"),
  text(`health.${list}.<i>.email`, "Email", "Email address"),
  text(`health.${list}.<i>.address`, "Address", "Office address"),
  text(`health.${list}.<i>.relationship`, "Relationship", relationshipPh),
  select(`health.${list}.<i>.level`, "Level", LEVEL),
];

export const healthcare: FormDef = {
  id: "healthcare",
  subtitle: "This is important information that your family and medical professionals can use to communicate these wishes.",
  sections: [
    {
      title: "Advanced Healthcare Directives",
      line: "Document your healthcare wishes to provide guidelines to your family and medical professionals.",
      nodes: [
        yesNo("has-advance-care-directive", "Do you have an Advance Care Directive or Living Will?", [
          date("healthcare.advanceCareDirectiveDate", "Date of Advanced Care Directive/Living Will"),
          upload("Advanced Healthcare Directive/Living Will", "upload-advance-care-directive", "medical"),
        ]),
        yesNo("has-medical-power-attorney", "Do you have a Medical Power of Attorney/Healthcare Proxy?", [
          text("healthcare.healthcareProxyName", "Who has Power of Attorney/Healthcare Proxy?", "Full name of your healthcare agent"),
          text("healthcare.healthcareProxyPhone", "Phone", "Phone number"),
          text("healthcare.healthcareProxyEmail", "Email", "Email address"),
          text("healthcare.healthcareProxyAddress", "Address", "Street address or P.O. Box"),
          upload("Advanced Medical Power of Attorney Document", "upload-medical-poa", "medical"),
        ]),
        radio(
          "is-organ-donor",
          "Are you an organ donor?",
          [
            ["yes", "Yes"],
            ["no", "No"],
            ["undecided", "Undecided"],
          ],
          [
            {
              when: ["yes"],
              nodes: [
                area(
                  "healthcare.organDonorDetails",
                  "Organ Donor Details",
                  3,
                  "Your wishes/notes regarding the organs/tissues you wish to donate",
                ),
              ],
            },
          ],
        ),
      ],
    },
    {
      title: "Primary Care Providers",
      nodes: [
        healthList("providers", "How many primary care providers do you have?", "Primary Care Doctor", "Add Another Primary Care Provider", doctor("providers", "e.g., Primary care physician")),
      ],
    },
    {
      title: "Medical Specialists",
      nodes: [
        healthList("specialists", "How many medical specialists do you have?", "Medical Specialist", "Add Another Medical Specialist", [
          select(
            "health.specialists.<i>.specialty",
            "Specialty",
            opts(
              "Select specialty",
              ["cardiology", "Cardiology"],
              ["dermatology", "Dermatology"],
              ["endocrinology", "Endocrinology"],
              ["gastroenterology", "Gastroenterology"],
              ["neurology", "Neurology"],
              ["oncology", "Oncology"],
              ["orthopedics", "Orthopedics"],
              ["psychiatry", "Psychiatry"],
              ["urology", "Urology"],
              ["other", "Other"],
            ),
          ),
          ...doctor("specialists", "e.g., Cardiologist"),
        ]),
      ],
    },
    {
      title: "Health Insurance Information",
      nodes: [
        text("healthcare.insurancePayer", "Insurance Payer", "Insurance company name"),
        text("healthcare.policyNumber", "Policy Number", "Policy number"),
        text("healthcare.memberId", "Member ID", "Member ID"),
        text("healthcare.groupNumber", "Group Number", "Group number"),
        text("healthcare.insurancePhoneNumber", "Insurance Phone Number", "Customer service phone number"),
        upload("Upload Insurance Card (Front)", "upload-insurance-card-front", "medical"),
        upload("Upload Insurance Card (Back)", "upload-insurance-card-back", "medical"),
        area("healthcare.additionalInsuranceNotes", "Additional Insurance Notes", 3, "Any additional notes about your insurance coverage"),
      ],
    },
    {
      title: "Current Medications",
      nodes: [
        healthList("meds", "How many medications do you take regularly?", "Medication", "Add Another Medication", [
          text("health.meds.<i>.medicationName", "Medication Name", "Name of medication"),
          text("health.meds.<i>.dosage", "Dosage", "e.g., 10mg, 1 tablet"),
          select(
            "health.meds.<i>.frequency",
            "Frequency",
            opts(
              "Select frequency",
              ["daily", "Daily"],
              ["twice-daily", "Twice Daily"],
              ["three-times-daily", "Three Times Daily"],
              ["weekly", "Weekly"],
              ["monthly", "Monthly"],
              ["as-needed", "As Needed"],
            ),
          ),
          date("health.meds.<i>.startDate", "Start Date"),
          date("health.meds.<i>.endDate", "End Date"),
          yesNo("current-medication-<i>", "Current Medication"),
          area("health.meds.<i>.notes", "Notes", 3, "Additional notes about this medication"),
        ]),
      ],
    },
    {
      title: "Allergies & Adverse Reactions",
      nodes: [
        healthList("allergies", "How many allergies or adverse reactions should be documented?", "Allergy/Reaction", "Add Another Allergy/Reaction", [
          text("health.allergies.<i>.allergyReaction", "Allergy/Reaction", "e.g., Penicillin, Latex, Shellfish"),
          text("health.allergies.<i>.reaction", "Reaction", "e.g., Rash, Difficulty breathing"),
          date("health.allergies.<i>.startDate", "Start Date"),
          date("health.allergies.<i>.endDate", "End Date"),
          select(
            "health.allergies.<i>.severity",
            "Severity",
            opts("Select severity", ["mild", "Mild"], ["moderate", "Moderate"], ["severe", "Severe"], ["life-threatening", "Life-threatening"]),
          ),
          yesNo("life-threatening-<i>", "Life threatening?"),
          area("health.allergies.<i>.notes", "Notes", 3, "Additional notes about this allergy or reaction"),
        ]),
      ],
    },
    {
      title: "Medical Conditions",
      nodes: [
        healthList("conditions", "How many chronic or significant medical conditions do you have?", "Medical Condition", "Add Another Medical Condition", [
          text("health.conditions.<i>.conditionName", "Condition Name", "e.g., Diabetes, Hypertension"),
          date("health.conditions.<i>.dateOfDiagnosis", "Date of Diagnosis"),
          text("health.conditions.<i>.treatingPhysician", "Treating Physician", "Doctor's name"),
          date("health.conditions.<i>.dateResolved", "Date Resolved"),
          area("health.conditions.<i>.notes", "Notes", 3, "Additional notes about this condition"),
        ]),
      ],
    },
    {
      title: "Surgery History",
      nodes: [
        healthList("surgeries", "How many significant surgeries have you had?", "Surgery", "Add Another Surgery", [
          text("health.surgeries.<i>.typeOfSurgery", "Type of Surgery", "e.g., Appendectomy, Knee replacement"),
          date("health.surgeries.<i>.dateOfSurgery", "Date of Surgery"),
          text("health.surgeries.<i>.surgeon", "Surgeon", "Surgeon's name"),
          select(
            "health.surgeries.<i>.outcome",
            "Outcome of the surgery",
            opts(
              "Select outcome",
              ["successful", "Successful"],
              ["complications", "Complications"],
              ["ongoing-treatment", "Ongoing Treatment"],
              ["follow-up-needed", "Follow-up Needed"],
            ),
          ),
          area("health.surgeries.<i>.notes", "Notes", 3, "Additional notes about this surgery"),
        ]),
      ],
    },
    {
      title: "Preferred Hospitals",
      nodes: [
        healthList("hospitals", "How many preferred hospitals do you have?", "Preferred Hospital", "Add Another Preferred Hospital", [
          text("health.hospitals.<i>.hospitalName", "Hospital Name", "Hospital name"),
          text("health.hospitals.<i>.phoneNumber", "Phone Number", "Hospital phone number"),
          text("health.hospitals.<i>.email", "Email", "Hospital email"),
          text("health.hospitals.<i>.address", "Address", "Hospital address"),
          area("health.hospitals.<i>.notes", "Notes", 3, "Additional notes about this hospital"),
        ]),
      ],
    },
    {
      title: "Family Medical History",
      nodes: [
        area("healthcare.familyHistoryNotes", "Family History Notes", 4, "Document any significant family medical history"),
        area(
          "healthcare.additionalFamilyHistoryNotes",
          "Additional Notes related to Family History",
          3,
          "Any additional notes about family medical history",
        ),
      ],
    },
    {
      title: "Vaccination History",
      nodes: [
        radio("has-vaccination-records", "Do you have vaccination records to upload?", [
          ["yes", "Yes"],
          ["no", "No"],
          ["dont-know", "I don't know"],
        ]),
        area("healthcare.vaccinationHistoryNotes", "Vaccination History Notes", 3, "Document your vaccination history"),
        upload("Upload Vaccination Records", "upload-vaccination-records", "medical"),
      ],
    },
  ],
};

export const finalWishes: FormDef = {
  id: "final-wishes",
  subtitle: "Store all important information that your family and advisors may need.",
  sections: [
    {
      title: "Funeral Arrangements",
      line: "Document your wishes regarding your funeral and final arrangements to provide guidance to your loved ones.",
      nodes: [
        select(
          "finalWishes.funeralPreferences",
          "Funeral Preferences",
          opts(
            "Select preference",
            ["traditional", "Traditional Funeral"],
            ["memorial-service", "Memorial Service"],
            ["celebration-of-life", "Celebration of Life"],
            ["private-family", "Private Family Service"],
            ["no-service", "No Service"],
            ["other", "Other"],
          ),
        ),
        text("finalWishes.funeralHomePreference", "Funeral Home Preference", "Name of preferred funeral home, if any"),
        radio(
          "body-disposition",
          "Body Disposition Preference",
          [
            ["burial", "Burial"],
            ["cremation", "Cremation"],
            ["body-donation", "Body Donation to Science"],
            ["natural-burial", "Natural/Green Burial"],
            ["other", "Other"],
          ],
          [
            { when: ["burial"], nodes: [text("finalWishes.cemeteryPreference", "If Burial: Cemetery Preference", "Name and location of cemetery")] },
            {
              when: ["cremation"],
              nodes: [
                text(
                  "finalWishes.dispositionOfAshes",
                  "If Cremation: Disposition of Ashes",
                  "e.g., Scattered at a specific location, placed in an urn, interred at a columbarium, etc.",
                ),
              ],
            },
          ],
        ),
        yesNo("has-prepaid-funeral-plan", "Do you have a prepaid funeral plan?", [
          text("finalWishes.prepaidPlanDetails", "Prepaid Plan Details", "Provider, policy number, what's included, contact information"),
        ]),
      ],
    },
    {
      title: "Service Details",
      nodes: [
        text("finalWishes.serviceLocationPreference", "Service Location Preference", "e.g., Church, funeral home, outdoors, etc."),
        text("finalWishes.religiousConsiderations", "Religious Considerations", "Any religious customs, traditions, or officiants you would like included"),
        text("finalWishes.musicPreferences", "Music Preferences", "Any songs or hymns you would like played"),
        text("finalWishes.readingsOrPoems", "Readings or Poems", "Readings, poems, or passages you would like included"),
        text(
          "finalWishes.eulogyPreference",
          "Eulogy Preference",
          "Who you would like to deliver eulogies or speeches, or specific things you want like mentioned",
        ),
        radio(
          "flowers-donations",
          "Flowers and Donations",
          [
            ["flowers", "I would like flowers at my service"],
            ["donations", "I prefer donations to charity in lieu of flowers"],
            ["both", "Both flowers and charitable donations are welcome"],
          ],
          [
            {
              when: ["donations", "both"],
              nodes: [
                text(
                  "finalWishes.preferredCharitiesForDonations",
                  "Preferred Charities for Donations",
                  "Names of charities you would like to receive donations",
                ),
              ],
            },
            {
              when: ["flowers", "both"],
              nodes: [
                text(
                  "finalWishes.preferredFlowerTypes",
                  "Preferred Flower Types/Arrangements",
                  "Any specific flowers or arrangements you prefer",
                ),
              ],
            },
          ],
        ),
      ],
    },
    {
      title: "Personal Touches & Final Wishes",
      nodes: [
        text("finalWishes.clothingJewelryPreference", "Clothing/Jewelry Preference", "Specific clothing or jewelry you would like to be dressed in"),
        text("finalWishes.memorialDisplays", "Memorial Displays", "Any photos, memorabilia, or displays you would like at your service"),
        text(
          "finalWishes.specialInstructionsForReception",
          "Special Instructions for Reception/Gathering",
          "Location preferences, food/drink suggestions, tone of gathering",
        ),
        text(
          "finalWishes.obituaryPreferences",
          "Obituary Preferences",
          "Information to include or exclude in your obituary, preferences for where it should be published",
        ),
        text("finalWishes.headstoneMemorialMarkerPreferences", "Headstone/Memorial Marker Preferences", "Type, material, inscription ideas"),
        text(
          "finalWishes.digitalMemorialPreferences",
          "Digital Memorial Preferences",
          "Preferences for online memorials, social media accounts, etc.",
        ),
      ],
    },
    {
      title: "Messages to Loved Ones",
      line: "Use this space to leave special messages or letters for family members or friends. These can be words of comfort, advice, or personal sentiments.",
      nodes: [
        area("finalWishes.generalMessageToAll", "General Message to All", 6, "A general message you'd like to leave for all your loved ones"),
        {
          t: "list",
          list: "finalWishes.specificMessages",
          heading: "Specific Messages",
          title: "Message",
          add: "Add Message",
          addBesideHeading: true,
          remove: "Remove",
          fields: [
            text("finalWishes.specificMessages.<i>.recipient", "Recipient", "Name of person"),
            area("finalWishes.specificMessages.<i>.message", "Message", 4, "Your personal message to this person"),
          ],
        },
        note("For more extensive messages, you may wish to create separate letters and store them with your important documents."),
      ],
    },
    {
      title: "Legacy & Ethical Wishes",
      nodes: [
        area(
          "finalWishes.valuesAndPrinciples",
          "Values & Principles",
          6,
          "The core values and principles that have guided your life and that you hope your family will remember and carry forward",
        ),
        text("finalWishes.legacyProjectsOrWishes", "Legacy Projects or Wishes", "Any projects, causes, or traditions you hope will continue after you're gone"),
        text(
          "finalWishes.ethicalPreferencesForEstate",
          "Ethical Preferences for Estate",
          "Any ethical considerations for how your estate is managed (e.g., environmentally responsible investments, avoiding certain industries)",
        ),
        text(
          "finalWishes.familyHeirloomsAndMementos",
          "Family Heirlooms & Mementos",
          "Special items and who you would like to receive them (Note: This is not legally binding - use your will for legally binding bequests)",
        ),
      ],
    },
  ],
};

