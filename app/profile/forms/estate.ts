// Estate Planning and Digital Accounts.
import { area, date, note, opts, select, text, upload, yesNo, type FormDef, type ListNode, type Node } from "../form-model";
import { EXAMPLE_EMAIL } from "./personal";

const trustees: ListNode = {
  t: "list",
  list: "estatePlanning.trusts.<i>.trustees",
  heading: "Trustees",
  title: "Trustee",
  count: { key: "estatePlanning.trusts.<i>.trustees.count", label: "How many trustees?", min: 1 },
  fallback: 1,
  add: "+ Add Trustee",
  addWhenEmpty: true,
  remove: "Remove",
  fields: [
    text("estatePlanning.trusts.<i>.trustees.<j>.trusteeName", "Trustee Name", "Full name"),
    select(
      "estatePlanning.trusts.<i>.trustees.<j>.trusteeType",
      "Trustee Type",
      opts("Select type", ["individual", "Individual"], ["corporate", "Corporate Trustee"], ["professional", "Professional Trustee"]),
    ),
    text("estatePlanning.trusts.<i>.trustees.<j>.irdNumber", "IRD Number", "Trustee's IRD number"),
    text("estatePlanning.trusts.<i>.trustees.<j>.trusteeContact", "Trustee Contact", "Phone and email"),
  ],
};

const beneficiaries: ListNode = {
  t: "list",
  list: "estatePlanning.trusts.<i>.beneficiaries",
  heading: "Beneficiaries",
  title: "Beneficiary",
  count: { key: "estatePlanning.trusts.<i>.beneficiaries.count", label: "How many beneficiaries?", min: 1 },
  fallback: 1,
  add: "+ Add Beneficiary",
  addWhenEmpty: true,
  remove: "Remove",
  fields: [
    text("estatePlanning.trusts.<i>.beneficiaries.<j>.beneficiaryName", "Beneficiary Name", "Full name"),
    text("estatePlanning.trusts.<i>.beneficiaries.<j>.relationship", "Relationship", "e.g., Child, spouse, etc."),
    text("estatePlanning.trusts.<i>.beneficiaries.<j>.irdNumber", "IRD Number", "Beneficiary's IRD number"),
    select(
      "estatePlanning.trusts.<i>.beneficiaries.<j>.typeOfBeneficiary",
      "Type of Beneficiary",
      opts(
        "Select type",
        ["primary", "Primary Beneficiary"],
        ["contingent", "Contingent Beneficiary"],
        ["discretionary", "Discretionary Beneficiary"],
        ["final", "Final Beneficiary"],
      ),
    ),
  ],
};

const familyTrusts: ListNode = {
  t: "list",
  list: "estatePlanning.trusts",
  title: "Trust",
  count: { key: "estatePlanning.trustsCount", label: "How many trusts do you have?" },
  fallback: 0,
  add: "Add Another Trust",
  remove: "Remove",
  fields: [
    text("estatePlanning.trusts.<i>.trustName", "Trust Name", "Full name of the trust"),
    date("estatePlanning.trusts.<i>.dateEstablished", "Date Established"),
    text("estatePlanning.trusts.<i>.trustIRDNumber", "Trust IRD Number", "Tax identification number"),
    text("estatePlanning.trusts.<i>.trustPurpose", "Trust Purpose", "e.g., Family protection, asset protection"),
    text("estatePlanning.trusts.<i>.settlor", "Settlor", "Full name of settlor"),
    trustees,
    beneficiaries,
    area("estatePlanning.trusts.<i>.trustAssets", "Trust Assets", 3, "Summary of major assets owned by the trust"),
    text("estatePlanning.trusts.<i>.locationOfDocuments", "Location of Trust Documents", "Where the trust deed and other documents are kept"),
    upload("Upload Trust Documents", "upload-trust-docs", "trusts", "choose-many"),
  ],
};

export const estatePlanning: FormDef = {
  id: "estate-planning",
  subtitle: "Document your estate planning documents and family trusts.",
  sections: [
    {
      title: "Will & Estate Planning",
      nodes: [
        yesNo("estatePlanning.hasWill", "Do you have a Will?", [
          date("estatePlanning.willLastUpdate", "Date of Last Will Update"),
          text("estatePlanning.willLocation", "Location of Will", "e.g., Safe deposit box, lawyer's office"),
          text("estatePlanning.willExecutors", "Executor(s) of Will", "Names and contact information"),
          upload("Upload Will Document", "upload-will-doc", "legal"),
          area("estatePlanning.willAdditionalNotes", "Additional Notes on Will", 4, "Any additional information about your Will"),
        ]),
      ],
    },
    {
      title: "Powers of Attorney",
      nodes: [
        { t: "group", title: "Enduring Power of Attorney (EPA)", nodes: [
          yesNo("estatePlanning.hasEPA", "Do you have an EPA?", [
            date("estatePlanning.epaDateExecuted", "Date EPA was Executed"),
            area("estatePlanning.epaPropertyMatters", "EPA for Property Matters", 3, "Name and contact details of attorney for property matters"),
            area("estatePlanning.epaPersonalCare", "EPA for Personal Care & Welfare", 3, "Name and contact details of attorney for personal care"),
            text("estatePlanning.epaLocation", "Location of EPA Documents", "Where the physical documents are stored"),
            upload("Upload EPA Documents", "upload-epa-docs", "trusts", "choose-many"),
          ]),
        ] },
        { t: "group", title: "Ordinary Power of Attorney", nodes: [
          yesNo("estatePlanning.hasOrdinaryPOA", "Do you have an Ordinary POA?", [
            date("estatePlanning.ordinaryPOADateExecuted", "Date Ordinary POA was Executed"),
            area("estatePlanning.ordinaryPOAAttorneys", "Attorney(s) Appointed", 3, "Names and contact details of appointed attorney(s)"),
            area("estatePlanning.ordinaryPOAPowers", "Powers Granted", 3, "Specific powers granted to the attorney(s)"),
            text("estatePlanning.ordinaryPOADuration", "Duration/Expiry", "When does this POA expire or special conditions"),
            text("estatePlanning.ordinaryPOALocation", "Location of Documents", "Where the physical documents are stored"),
            upload("Upload Ordinary POA Documents", "upload-ordinary-poa-docs", "legal", "choose-many"),
          ]),
        ] },
      ],
    },
    {
      title: "Family Trusts",
      nodes: [yesNo("estatePlanning.hasFamilyTrusts", "Do you have any family trusts?", [familyTrusts])],
    },
  ],
};

const NO_PASSWORDS = "2FA method, security questions, etc. Do not include actual passwords.";

const digitalList = (name: string, count: string, title: string, add: string, fields: Node[], line?: string): Node[] => [
  ...(line ? [note(line)] : []),
  {
    t: "list",
    list: `digital.${name}`,
    title,
    count: { key: `digital.${name}.count`, label: count },
    fallback: 0,
    add,
    remove: "Remove",
    fields,
  },
];

export const digitalAccounts: FormDef = {
  id: "digital-accounts",
  subtitle: "Record your digital accounts and access information for your family.",
  sections: [
    {
      title: "Email Accounts",
      nodes: digitalList("email", "How many email accounts would you like to document?", "Email Account", "Add Another Email Account", [
        text("digital.email.<i>.emailAddress", "Email Address", EXAMPLE_EMAIL),
        text("digital.email.<i>.usernameLogin", "Username/Login", "Username if different from email address"),
        text("digital.email.<i>.recoveryEmailPhone", "Recovery Email/Phone", "Recovery email or number"),
        select(
          "digital.email.<i>.emailProvider",
          "Email Provider",
          opts(
            "Select provider",
            ["gmail", "Gmail"],
            ["outlook", "Outlook/Hotmail"],
            ["yahoo", "Yahoo Mail"],
            ["icloud", "iCloud"],
            ["protonmail", "ProtonMail"],
            ["other", "Other"],
          ),
        ),
        area("digital.email.<i>.passwordLocation", "Password Location", 3, "Where/how is the password stored?"),
      ], "Record your email accounts to provide access to your digital communications."),
    },
    {
      title: "Social Media & Online Accounts",
      nodes: digitalList("social", "How many social media/online accounts do you have?", "Online Account", "Add Another Online Account", [
        text("digital.social.<i>.platformService", "Platform/Service", "Facebook, Instagram, LinkedIn, etc."),
        text("digital.social.<i>.associatedEmail", "Associated Email", "Email used for this account"),
        text("digital.social.<i>.usernameLogin", "Username/Login", "Your username or account ID"),
        area("digital.social.<i>.accountInstructions", "Account Instructions", 3, "What would you like done with this account?"),
      ]),
    },
    {
      title: "Banking & Financial Apps",
      nodes: digitalList("financial", "How many financial apps do you use?", "Financial App", "Add Another Financial App", [
        text("digital.financial.<i>.appName", "App Name", "Name of the app/service"),
        text("digital.financial.<i>.usernameAccount", "Username/Account", "Username or account identifier"),
        select(
          "digital.financial.<i>.appType",
          "App Type",
          opts(
            "Select type",
            ["banking", "Banking App"],
            ["investment", "Investment Platform"],
            ["crypto", "Cryptocurrency Exchange"],
            ["budgeting", "Budgeting App"],
            ["trading", "Trading Platform"],
            ["other", "Other"],
          ),
        ),
        text("digital.financial.<i>.associatedEmailPhone", "Associated Email/Phone", "Email or phone used for this account"),
        area("digital.financial.<i>.connectedAccounts", "Connected Accounts", 3, "Any bank accounts or cards connected to this app"),
        area("digital.financial.<i>.securityNotes", "Security Notes", 3, "2FA method, biometric access, etc. Do not include actual passwords."),
      ]),
    },
    {
      title: "Government & Official Portals",
      nodes: digitalList("gov", "How many government/official portals/accounts do you have?", "Government Portal", "Add Another Government Portal", [
        text("digital.gov.<i>.portalName", "Portal Name", "Name of government or official portal"),
        text("digital.gov.<i>.userIdReferenceNumber", "User ID/Reference Number", "Username or reference number"),
        select(
          "digital.gov.<i>.portalType",
          "Portal Type",
          opts(
            "Select type",
            ["tax", "Tax Portal (IRD)"],
            ["health", "Health Portal"],
            ["social-security", "Social Security"],
            ["immigration", "Immigration"],
            ["licensing", "Licensing"],
            ["other", "Other"],
          ),
        ),
        text("digital.gov.<i>.associatedEmailPhone", "Associated Email/Phone", "Email or phone used for this account"),
        area("digital.gov.<i>.securityNotes", "Security Notes", 3, NO_PASSWORDS),
      ]),
    },
    {
      title: "Cloud Storage & Backup",
      nodes: digitalList("cloud", "How many cloud storage accounts do you have?", "Cloud Storage", "Add Another Cloud Storage Account", [
        select(
          "digital.cloud.<i>.serviceProvider",
          "Service Provider",
          opts(
            "Select provider",
            ["google-drive", "Google Drive"],
            ["dropbox", "Dropbox"],
            ["onedrive", "OneDrive"],
            ["icloud", "iCloud"],
            ["amazon-drive", "Amazon Drive"],
            ["box", "Box"],
            ["other", "Other"],
          ),
        ),
        text("digital.cloud.<i>.usernameEmail", "Username/Email", "Account email or username"),
        area("digital.cloud.<i>.importantStoredContent", "Important Stored Content", 3, "Brief description of important content stored here"),
        area("digital.cloud.<i>.securityNotes", "Security Notes", 3, NO_PASSWORDS),
      ]),
    },
    {
      title: "Streaming, Subscriptions & Utilities",
      nodes: digitalList("subscriptions", "How many digital subscriptions do you have?", "Subscription", "Add Another Subscription", [
        text("digital.subscriptions.<i>.serviceName", "Service Name", "Netflix, Spotify, Office 365"),
        text("digital.subscriptions.<i>.usernameEmail", "Username/Email", "Account email or username"),
        text("digital.subscriptions.<i>.cost", "Cost", "£10/month"),
        select(
          "digital.subscriptions.<i>.subscriptionType",
          "Subscription Type",
          opts(
            "Select type",
            ["streaming", "Streaming Service"],
            ["software", "Software Subscription"],
            ["news", "News/Magazine"],
            ["gaming", "Gaming"],
            ["productivity", "Productivity Tools"],
            ["other", "Other"],
          ),
        ),
        select(
          "digital.subscriptions.<i>.billingFrequency",
          "Billing Frequency",
          opts("Select frequency", ["monthly", "Monthly"], ["quarterly", "Quarterly"], ["annually", "Annually"], ["one-time", "One-time"]),
        ),
        text("digital.subscriptions.<i>.paymentMethod", "Payment Method", "Credit card ending in 1234"),
      ]),
    },
    {
      title: "Cryptocurrency & Digital Assets",
      nodes: digitalList("crypto", "How many cryptocurrency wallets or accounts do you have?", "Cryptocurrency Wallet/Account", "Add Another Cryptocurrency Wallet", [
        select(
          "digital.crypto.<i>.walletType",
          "Wallet Type",
          opts(
            "Select type",
            ["hardware", "Hardware Wallet"],
            ["software", "Software Wallet"],
            ["exchange", "Exchange Account"],
            ["mobile", "Mobile Wallet"],
            ["web", "Web Wallet"],
            ["paper", "Paper Wallet"],
          ),
        ),
        text("digital.crypto.<i>.exchangeWalletName", "Exchange/Wallet Name", "Binance, Ledger, etc."),
        text("digital.crypto.<i>.cryptocurrencyHeld", "Cryptocurrency Held", "Bitcoin, Ethereum, etc."),
        text("digital.crypto.<i>.emailUsername", "Email/Username", "Account email or username"),
        area(
          "digital.crypto.<i>.accessRecoveryInformation",
          "Access & Recovery Information",
          4,
          "Instructions for accessing wallet, e.g., private keys, seed phrase location, hardware wallet location, etc. DO NOT include actual private keys or seed phrases in this document.",
        ),
      ]),
    },
    {
      title: "Device Access & Security",
      nodes: digitalList("devices", "How many devices would your family need access to?", "Device", "Add Another Device", [
        select(
          "digital.devices.<i>.deviceType",
          "Device Type",
          opts(
            "Select type",
            ["laptop", "Laptop"],
            ["desktop", "Desktop Computer"],
            ["smartphone", "Smartphone"],
            ["tablet", "Tablet"],
            ["external-drive", "External Drive"],
            ["nas", "NAS Device"],
            ["other", "Other"],
          ),
        ),
        text("digital.devices.<i>.deviceDescription", "Device Description", "Dell XPS, iPhone 13, etc."),
        text("digital.devices.<i>.location", "Location", "Where is this device/box?"),
        area(
          "digital.devices.<i>.accessInformation",
          "Access Information",
          3,
          "Instructions for accessing the device, e.g., lock type, PIN, fingerprint, face ID, account names. DO NOT include actual passwords.",
        ),
        area("digital.devices.<i>.personalImportantData", "Personal/Important Data", 3, "What's stored on this device?"),
      ]),
    },
    {
      title: "Home Security Access",
      nodes: digitalList("security", "How many home security systems do you have?", "Security System", "Add Another Security System", [
        select(
          "digital.security.<i>.systemType",
          "System Type",
          opts(
            "Select system type",
            ["alarm", "Alarm System"],
            ["camera", "Security Cameras"],
            ["smart-locks", "Smart Locks"],
            ["monitoring", "Monitoring Service"],
            ["access-control", "Access Control"],
            ["other", "Other"],
          ),
        ),
        text("digital.security.<i>.manufacturerBrand", "Manufacturer/Brand", "Ring, SimpliSafe, ADT, etc."),
        text("digital.security.<i>.loginUsernameEmail", "Login Username/Email", "Email or username to access system"),
        text("digital.security.<i>.associatedPhoneNumber", "Associated Phone Number", "Phone number associated with system"),
        area(
          "digital.security.<i>.accessInformation",
          "Access Information",
          3,
          "Instructions for accessing this system, e.g., app login, codes of physical controls, monitoring company credentials. DO NOT include actual passwords.",
        ),
      ]),
    },
    {
      title: "Password Management",
      nodes: [
        yesNo("uses-password-manager", "Do you use a password manager?", [
          select(
            "digital.passwordManagerName",
            "Manager Name",
            opts(
              "Select password manager",
              ["1password", "1Password"],
              ["lastpass", "LastPass"],
              ["bitwarden", "Bitwarden"],
              ["dashlane", "Dashlane"],
              ["keeper", "Keeper"],
              ["nordpass", "NordPass"],
              ["other", "Other"],
            ),
          ),
          text("digital.passwordManagerAccountEmail", "Account Email", "Email associated with password manager"),
          area(
            "digital.passwordManagerAccessInstructions",
            "Access Instructions",
            4,
            "Instructions on how to access your password manager in an emergency. DO NOT include the actual master password.",
          ),
        ]),
      ],
    },
    {
      title: "Digital Legacy Plan",
      nodes: [
        area(
          "digital.digitalLegacyPlan",
          "General Instructions",
          6,
          "General instructions for handling your digital accounts after your incapacitation, what should be preserved, deleted, memorialized, etc.",
        ),
      ],
    },
  ],
};
