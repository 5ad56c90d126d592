// Assets and Loans & Liabilities.
import { area, date, opts, select, text, upload, yesNo, type FormDef, type ListNode, type Node } from "../form-model";

const counted = (list: string, label: string, title: string, add: string, fields: Node[]): ListNode => ({
  t: "list",
  list,
  title,
  count: { key: `${list}.count`, label },
  add,
  remove: "Remove",
  fields,
});

const OWNERSHIP = opts(
  "Select ownership type",
  ["sole", "Sole Ownership"],
  ["joint", "Joint Tenancy"],
  ["tenancy-in-common", "Tenancy in Common"],
  ["trust", "Trust"],
);

const realEstate: ListNode = {
  t: "list",
  list: "assets.realEstate",
  title: "Real Estate Property",
  entryOnOpen: true,
  add: "Add Another Property",
  remove: "Remove",
  fields: [
    text("assets.realEstate.<i>.address", "Property Address", "123 Main Street, Auckland"),
    select("assets.realEstate.<i>.ownershipType", "Ownership Type", OWNERSHIP),
    text("assets.realEstate.<i>.estimatedValue", "Estimated Value", "$500,000"),
    date("assets.realEstate.<i>.purchaseDate", "Purchase Date"),
    text("assets.realEstate.<i>.purchasePrice", "Purchase Price", "$450,000"),
    text("assets.realEstate.<i>.outstandingMortgage", "Outstanding Mortgage", "$300,000"),
    text("assets.realEstate.<i>.mortgageProvider", "Mortgage Provider", "e.g., ANZ Bank"),
    text("assets.realEstate.<i>.timeReference", "Time Reference", "e.g., 2023"),
    area("assets.realEstate.<i>.additionalNotes", "Additional Notes", 3, "Any additional notes about this property"),
    upload("Upload Property Documents", "upload-property-documents", "property", "choose-many"),
  ],
};

const bankAccounts: ListNode = {
  t: "list",
  list: "assets.bank.<i>.accounts",
  title: "Account",
  heading: "Accounts",
  add: "+ Add Account",
  remove: "Remove",
  fields: [
    select(
      "assets.bank.<i>.accounts.<j>.accountType",
      "Account Type",
      opts(
        "Select account type",
        ["cheque", "Cheque"],
        ["savings", "Savings"],
        ["term-deposit", "Term Deposit"],
        ["credit-card", "Credit Card"],
      ),
    ),
    text("assets.bank.<i>.accounts.<j>.accountNumber", "Account Number", "12-3456-7890123-00"),
    text("assets.bank.<i>.accounts.<j>.accountName", "Account Name", "Everyday Account"),
    text("assets.bank.<i>.accounts.<j>.accountHolders", "Account Holders", "e.g., John Smith"),
    text("assets.bank.<i>.accounts.<j>.balance", "Balance", "$5,000"),
  ],
};

export const assets: FormDef = {
  id: "assets",
  subtitle: "Document your assets and investments for comprehensive estate planning.",
  sections: [
    {
      title: "Property Assets",
      nodes: [
        yesNo("owns-real-estate", "Do you own real estate?", [realEstate]),
        counted("assets.investments", "How many investment properties do you have?", "Investment Property", "Add Another Investment Property", [
          text("assets.investments.<i>.address", "Property Address", "123 Investment Street, Wellington"),
          select("assets.investments.<i>.ownershipType", "Ownership Type", OWNERSHIP),
          text("assets.investments.<i>.estimatedValue", "Estimated Value", "$400,000"),
          select(
            "assets.investments.<i>.propertyType",
            "Property Type",
            opts(
              "Select property type",
              ["apartment", "Apartment"],
              ["house", "House"],
              ["townhouse", "Townhouse"],
              ["commercial", "Commercial"],
            ),
          ),
          date("assets.investments.<i>.purchaseDate", "Purchase Date"),
          text("assets.investments.<i>.purchasePrice", "Purchase Price", "$350,000"),
          text("assets.investments.<i>.outstandingMortgage", "Outstanding Mortgage", "$250,000"),
          text("assets.investments.<i>.mortgageProvider", "Mortgage Provider", "e.g., ANZ Bank"),
          text("assets.investments.<i>.propertyManager", "Property Manager", "ABC Property Management"),
          text("assets.investments.<i>.rentalIncome", "Rental Income", "$500/week"),
        ]),
      ],
    },
    {
      title: "Vehicles & Motor Assets",
      nodes: [
        counted("assets.vehicles", "How many vehicles/motor assets do you have?", "Vehicle", "Add Another Vehicle", [
          select(
            "assets.vehicles.<i>.vehicleType",
            "Vehicle Type",
            opts(
              "Select vehicle type",
              ["car", "Car"],
              ["motorcycle", "Motorcycle"],
              ["boat", "Boat"],
              ["motorhome", "Motorhome"],
              ["trailer", "Trailer"],
            ),
          ),
          text("assets.vehicles.<i>.makeModel", "Make & Model", "Toyota Camry"),
          text("assets.vehicles.<i>.year", "Year", "2020"),
          text("assets.vehicles.<i>.registrationNumber", "Registration Number", "ABC123"),
          text("assets.vehicles.<i>.vinChassis", "VIN/Chassis Number", "1HGBH41JXMN109186"),
          date("assets.vehicles.<i>.registrationDate", "Registration/License plate date"),
          text("assets.vehicles.<i>.outstandingLoan", "Outstanding Loan", "$15,000"),
          text("assets.vehicles.<i>.estimatedValue", "Estimated Value", "$25,000"),
          text("assets.vehicles.<i>.loanProvider", "Loan Provider", "Toyota Financial Services"),
          text("assets.vehicles.<i>.insuranceProvider", "Insurance Provider", "AA Insurance"),
          text("assets.vehicles.<i>.insurancePolicyNumber", "Insurance Policy Number", "POL123456789"),
        ]),
      ],
    },
    {
      title: "Bank Accounts",
      nodes: [
        counted("assets.bank", "How many bank accounts do you have?", "Bank", "Add Another Bank", [
          text("assets.bank.<i>.bankName", "Bank Name", "e.g., ANZ Bank"),
          select(
            "assets.bank.<i>.accountType",
            "Account Type",
            opts("Select account type", ["personal", "Personal"], ["business", "Business"], ["joint", "Joint"], ["trust", "Trust"]),
          ),
          text("assets.bank.<i>.branchInformation", "Branch Information", "Queen Street Branch"),
          text("assets.bank.<i>.accountNumber", "Account Number", "12-3456-7890123-00"),
          text("assets.bank.<i>.branchAddress", "Branch Address", "123 Queen Street, Auckland"),
          text("assets.bank.<i>.accountName", "Account Name", "e.g., John Smith"),
          yesNo("online-banking-<i>", "Do you have online banking enabled?"),
          { t: "group", title: "Banker Contact Information", nodes: [
            text("assets.bank.<i>.bankerName", "Name", "e.g., Jane Doe"),
            text("assets.bank.<i>.bankerPhone", "Phone", "09 123 4567"),
            text("assets.bank.<i>.bankerEmail", "Email", "banker@example.com"),
          ] },
          bankAccounts,
        ]),
      ],
    },
    {
      title: "Investments",
      nodes: [
        counted("assets.otherInvestments", "How many investment accounts do you have?", "Investment", "Add Another Investment", [
          select(
            "assets.otherInvestments.<i>.investmentType",
            "Investment Type",
            opts(
              "Select investment type",
              ["shares", "Shares"],
              ["managed-funds", "Managed Funds"],
              ["etf", "ETF"],
              ["bonds", "Bonds"],
              ["crypto", "Cryptocurrency"],
            ),
          ),
          text("assets.otherInvestments.<i>.institution", "Institution/Platform", "ASB Securities"),
          text("assets.otherInvestments.<i>.accountNumber", "Account Number", "ACC123456789"),
          text("assets.otherInvestments.<i>.accountName", "Account Name", "e.g., Growth Portfolio"),
          text("assets.otherInvestments.<i>.currentValue", "Current Value", "$50,000"),
          area("assets.otherInvestments.<i>.investmentDetails", "Investment Details", 3, "Details about your investments, holdings, etc."),
        ]),
      ],
    },
    {
      title: "KiwiSaver",
      nodes: [
        counted("assets.kiwisaver", "How many KiwiSaver accounts do you have?", "KiwiSaver Account", "Add Another KiwiSaver Account", [
          select(
            "assets.kiwisaver.<i>.provider",
            "Provider",
            opts(
              "Select provider",
              ["anz", "ANZ"],
              ["asb", "ASB"],
              ["bnz", "BNZ"],
              ["westpac", "Westpac"],
              ["kiwibank", "Kiwibank"],
              ["simplicity", "Simplicity"],
              ["milford", "Milford"],
            ),
          ),
          text("assets.kiwisaver.<i>.folioAccountNumber", "Folio/Account Number", "KS123456789"),
          select(
            "assets.kiwisaver.<i>.schemeType",
            "Scheme Type",
            opts(
              "Select scheme type",
              ["conservative", "Conservative"],
              ["moderate", "Moderate"],
              ["balanced", "Balanced"],
              ["growth", "Growth"],
              ["aggressive", "Aggressive"],
            ),
          ),
          text("assets.kiwisaver.<i>.currentBalance", "Current Balance", "$25,000"),
        ]),
      ],
    },
    {
      title: "Superannuation/Retirement Funds",
      nodes: [
        counted("assets.super", "How many superannuation accounts do you have?", "Superannuation Fund", "Add Another Superannuation Fund", [
          text("assets.super.<i>.fundName", "Fund Name", "AustralianSuper"),
          text("assets.super.<i>.membershipName", "Membership Name", "e.g., John Smith"),
          text("assets.super.<i>.currentBalance", "Current Balance", "$100,000"),
          text("assets.super.<i>.membershipAccountNumber", "Membership/Account Number", "SUPER123456789"),
          select(
            "assets.super.<i>.typeOfFund",
            "Type of Fund",
            opts(
              "Select fund type",
              ["industry", "Industry Fund"],
              ["retail", "Retail Fund"],
              ["corporate", "Corporate Fund"],
              ["public-sector", "Public Sector Fund"],
            ),
          ),
          text("assets.super.<i>.nominatedBeneficiary", "Nominated Beneficiary", "e.g., Jane Smith"),
          select(
            "assets.super.<i>.selectFundType",
            "Select fund type",
            opts("Select fund type", ["accumulation", "Accumulation"], ["defined-benefit", "Defined Benefit"], ["hybrid", "Hybrid"]),
          ),
          select(
            "assets.super.<i>.insuranceWithinSuper",
            "Insurance within Super",
            opts("Select insurance option", ["yes", "Yes"], ["no", "No"], ["opt-out", "Opted Out"]),
          ),
          select(
            "assets.super.<i>.selectInsuranceType",
            "Select Insurance type",
            opts(
              "Select insurance type",
              ["life", "Life Insurance"],
              ["tpd", "Total & Permanent Disability"],
              ["income-protection", "Income Protection"],
              ["all", "All Types"],
            ),
          ),
        ]),
      ],
    },
    {
      title: "Other Valuable Assets",
      nodes: [
        counted("assets.other", "How many other valuable assets do you have?", "Other Asset", "Add Another Asset", [
          select(
            "assets.other.<i>.assetType",
            "Asset Type",
            opts(
              "Select asset type",
              ["jewelry", "Jewelry"],
              ["art", "Art & Collectibles"],
              ["antiques", "Antiques"],
              ["electronics", "Electronics"],
              ["tools", "Tools & Equipment"],
              ["other", "Other"],
            ),
          ),
          text("assets.other.<i>.assetDescription", "Asset Description", "Gold Rolex Watch"),
          text("assets.other.<i>.estimatedValue", "Estimated Value", "$5,000"),
          text("assets.other.<i>.location", "Location", "Home safe"),
          text("assets.other.<i>.insuranceDetails", "Insurance Details", "Covered under home contents"),
          area("assets.other.<i>.additionalNotes", "Additional Notes", 3, "Any additional notes about this asset"),
        ]),
      ],
    },
  ],
};

const LENDER = "Bank or financial institution";

export const loans: FormDef = {
  id: "loans",
  subtitle: "Document your loans and liabilities for comprehensive financial planning.",
  sections: [
    {
      title: "Mortgages",
      nodes: [
        counted("loans.mortgages", "How many mortgages do you have?", "Mortgage", "Add Another Mortgage", [
          text("loans.mortgages.<i>.lenderName", "Lender Name", LENDER),
          text("loans.mortgages.<i>.propertyAddress", "Property Address", "Address of mortgaged property"),
          text("loans.mortgages.<i>.accountReferenceNumber", "Account/Reference Number", "Loan account number"),
          text("loans.mortgages.<i>.originalLoanAmount", "Original Loan Amount", "$500,000"),
          text("loans.mortgages.<i>.currentBalance", "Current Balance", "$350,000"),
          text("loans.mortgages.<i>.interestRate", "Interest Rate", "4.5%"),
          text("loans.mortgages.<i>.loanTerm", "Loan Term", "30 years"),
          text("loans.mortgages.<i>.monthlyPayment", "Monthly Payment", "$2,500"),
          date("loans.mortgages.<i>.startDate", "Start Date"),
          select(
            "loans.mortgages.<i>.typeOfMortgage",
            "Type of Mortgage",
            opts(
              "Select type",
              ["fixed", "Fixed Rate"],
              ["variable", "Variable Rate"],
              ["interest-only", "Interest Only"],
              ["offset", "Offset"],
              ["split", "Split Loan"],
            ),
          ),
          area("loans.mortgages.<i>.insuranceDetails", "Insurance Details", 3, "Mortgage protection insurance details if applicable"),
        ]),
      ],
    },
    {
      title: "Personal Loans & Finance",
      nodes: [
        counted("loans.personal", "How many personal loans do you have?", "Personal Loan", "Add Another Personal Loan", [
          text("loans.personal.<i>.lenderName", "Lender Name", LENDER),
          text("loans.personal.<i>.loanPurpose", "Loan Purpose", "Car loan, home renovation"),
          text("loans.personal.<i>.accountReferenceNumber", "Account/Reference Number", "Loan account number"),
          text("loans.personal.<i>.originalLoanAmount", "Original Loan Amount", "$25,000"),
          text("loans.personal.<i>.currentBalance", "Current Balance", "$15,000"),
          text("loans.personal.<i>.interestRate", "Interest Rate", "7.5%"),
          text("loans.personal.<i>.monthlyPayment", "Monthly Payment", "$450"),
          date("loans.personal.<i>.maturityDate", "Maturity Date"),
        ]),
      ],
    },
    {
      title: "Credit Cards",
      nodes: [
        counted("loans.creditCards", "How many credit cards do you have?", "Credit Card", "Add Another Credit Card", [
          text("loans.creditCards.<i>.cardIssuer", "Card Issuer", LENDER),
          select(
            "loans.creditCards.<i>.cardType",
            "Card Type",
            opts(
              "Select type",
              ["visa", "Visa"],
              ["mastercard", "Mastercard"],
              ["amex", "American Express"],
              ["diners", "Diners Club"],
              ["store-card", "Store Card"],
            ),
          ),
          text("loans.creditCards.<i>.lastFourDigits", "Last 4 Digits", "1234"),
          text("loans.creditCards.<i>.nameOnCard", "Name on Card", "Name as it appears on card"),
          text("loans.creditCards.<i>.creditLimit", "Credit Limit", "$10,000"),
          text("loans.creditCards.<i>.currentBalance", "Current Balance", "$2,500"),
          text("loans.creditCards.<i>.expiryDate", "Expiry Date", "MM/YY"),
          area("loans.creditCards.<i>.additionalCardholders", "Additional Cardholders", 3, "Names of any additional cardholders"),
        ]),
      ],
    },
    {
      title: "Hire Purchase & Equipment Finance",
      nodes: [
        counted(
          "loans.hirePurchase",
          "How many hire purchase/equipment loans do you have?",
          "Hire Purchase/Equipment Finance",
          "Add Another Hire Purchase Loan",
          [
            text("loans.hirePurchase.<i>.financeCompany", "Finance Company", "Name of finance company"),
            text("loans.hirePurchase.<i>.itemFinanced", "Item Financed", "Vehicle, equipment, etc."),
            text("loans.hirePurchase.<i>.contractNumber", "Contract Number", "Agreement/contract number"),
            text("loans.hirePurchase.<i>.originalAmount", "Original Amount", "$20,000"),
            text("loans.hirePurchase.<i>.currentBalance", "Current Balance", "$12,000"),
            text("loans.hirePurchase.<i>.monthlyPayment", "Monthly Payment", "$350"),
            date("loans.hirePurchase.<i>.startDate", "Start Date"),
            date("loans.hirePurchase.<i>.endDate", "End Date"),
          ],
        ),
      ],
    },
    {
      title: "Store Cards & Other Liabilities",
      nodes: [
        counted(
          "loans.storeCards",
          "How many store cards and other liabilities do you have?",
          "Store Card/Other Liability",
          "Add Another Store Card/Liability",
          [
            select(
              "loans.storeCards.<i>.typeOfLiability",
              "Type of Liability",
              opts(
                "Select type",
                ["store-card", "Store Card"],
                ["buy-now-pay-later", "Buy Now Pay Later"],
                ["layby", "Layby"],
                ["utility-bill", "Utility Bill"],
                ["tax-debt", "Tax Debt"],
                ["court-fine", "Court Fine"],
                ["other", "Other"],
              ),
            ),
            text("loans.storeCards.<i>.providerCreditor", "Provider/Creditor", "Name of store or creditor"),
            text("loans.storeCards.<i>.accountReferenceNumber", "Account/Reference Number", "Account number"),
            text("loans.storeCards.<i>.creditLimitTotalAmount", "Credit Limit/Total Amount", "$2,000"),
            text("loans.storeCards.<i>.currentBalance", "Current Balance", "$750"),
            text("loans.storeCards.<i>.repaymentDetails", "Repayment Details", "$50/week"),
          ],
        ),
      ],
    },
  ],
};
