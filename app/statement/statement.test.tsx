// The statement tab against a real provider fed as the forms feed it.
import { configure, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useEffect } from "react";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { Toaster } from "@/components/ui/sonner";
import { installFakeShell } from "@/test/fake-shell";
import { ENTRY_ERRORS, manualEntryItem, type ManualEntryErrors, type ManualEntryFields } from "./manual-entry";
import { StatementOfAssets } from "./statement";
import { ProfileDataProvider, useProfileData, type StatementItemInput } from "./statement-store";

// Selects open in portals and the machine is shared: wait as a slow one needs.
configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

beforeAll(() => {
  // Radix selects ask for pointer capture and scrolling, which jsdom lacks.
  Element.prototype.scrollIntoView ??= function scrollIntoView() {};
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
});

function Feed({ sources }: { sources: Record<string, StatementItemInput[]> }) {
  const { setAssetSource, setLiabilitySource } = useProfileData();
  useEffect(() => {
    for (const [source, items] of Object.entries(sources)) {
      (source.endsWith("liabilities") ? setLiabilitySource : setAssetSource)(source, items);
    }
  }, [sources, setAssetSource, setLiabilitySource]);
  return null;
}

function renderStatement(sources: Record<string, StatementItemInput[]> = {}) {
  return render(
    <ProfileDataProvider>
      <Feed sources={sources} />
      <StatementOfAssets />
    </ProfileDataProvider>,
  );
}

const asset = (id: string, value: number, category = "Investments"): StatementItemInput => ({ id, category, name: `Name ${id}`, value });

describe("StatementOfAssets", () => {
  it("shows zeros and the empty texts with no items", () => {
    renderStatement();
    for (const label of ["Total Assets", "Total Liabilities", "Net Worth"]) expect(screen.getByTestId(label)).toHaveTextContent("$0");
    expect(screen.getByTestId("Net Worth")).toHaveClass("text-green-600");
    expect(screen.getByTestId("equity-ratio")).toHaveTextContent("N/A");
    for (const text of [
      "No assets to analyze",
      "Add assets to calculate your equity ratio.",
      'No assets yet. Click "Add Asset" to get started.',
      'No liabilities yet. Click "Add Liability" to get started.',
      "No liabilities to track payments for.",
      "No liabilities to track maturity for.",
    ]) {
      expect(screen.getByText(text)).toBeInTheDocument();
    }
  });

  it("draws the figures of the chosen scope and a red negative net worth", async () => {
    const user = userEvent.setup();
    renderStatement({
      "information-profile:assets": [asset("a", 300, "Bank Accounts"), asset("b", 100, "Vehicles")],
      "information-profile:liabilities": [asset("l", 100, "Mortgage")],
      "business:liabilities": [asset("bl", 50, "Business Loan")],
    });
    expect(screen.getByTestId("Net Worth")).toHaveTextContent("$300");
    expect(screen.getByTestId("equity-ratio")).toHaveTextContent("75.0%");
    expect(screen.getAllByTestId("allocation-row").map((r) => r.textContent)).toEqual([
      "Bank Accounts$300 (75.0%)",
      "Vehicles$100 (25.0%)",
    ]);

    await user.click(screen.getByRole("combobox", { name: "Scope" }));
    await user.click(await screen.findByRole("option", { name: "Business" }));
    expect(screen.getByTestId("Net Worth")).toHaveTextContent("-$50");
    expect(screen.getByTestId("Net Worth")).toHaveClass("text-red-600");
    expect(screen.getByTestId("equity-ratio")).toHaveTextContent("N/A");
  });

  it("shows five assets in the card and the rest in the assets view", async () => {
    const user = userEvent.setup();
    renderStatement({ "information-profile:assets": [1, 2, 3, 4, 5, 6].map((n) => asset(`a${n}`, 1234.5)) });
    expect(screen.getAllByText("$1,235")).toHaveLength(5);
    await user.click(screen.getByRole("button", { name: "View All 6 Assets" }));
    expect(screen.getByText("Personal Assets · Total: $7,407")).toBeInTheDocument();
    expect(screen.getAllByRole("row")).toHaveLength(7);

    await user.click(screen.getByText("Name a6"));
    expect(screen.getByRole("heading", { name: "Name a6" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Back to Assets" }));
    expect(screen.getByRole("heading", { name: "Assets" })).toBeInTheDocument();
  });

  it("adds a manual asset under the personal side whatever the scope, and deletes it", async () => {
    const user = userEvent.setup();
    renderStatement();
    await user.click(screen.getByRole("combobox", { name: "Scope" }));
    await user.click(await screen.findByRole("option", { name: "Business" }));

    await user.click(screen.getByRole("button", { name: "Add Asset" }));
    const form = screen.getByRole("dialog", { name: "Add Asset" });
    await user.click(within(form).getByRole("combobox"));
    await user.click(await screen.findByRole("option", { name: "Vehicles" }));
    await user.type(within(form).getByPlaceholderText("Enter asset name"), "  Car  ");
    await user.type(within(form).getByPlaceholderText("Enter value"), "0");
    await user.click(within(form).getByRole("button", { name: "Add Asset" }));
    expect(screen.getByRole("dialog", { name: "Add Asset" })).toBeInTheDocument();
    expect(within(form).getByRole("alert")).toHaveTextContent("Enter an amount above 0.");
    expect(within(form).getByPlaceholderText("Enter value")).toHaveAccessibleDescription("Enter an amount above 0.");

    await user.clear(within(form).getByPlaceholderText("Enter value"));
    await user.type(within(form).getByPlaceholderText("Enter value"), "2500");
    await user.click(within(form).getByRole("button", { name: "Add Asset" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(screen.getByTestId("Total Assets")).toHaveTextContent("$0");

    await user.click(screen.getByRole("combobox", { name: "Scope" }));
    await user.click(await screen.findByRole("option", { name: "Combined" }));
    expect(screen.getByTestId("Total Assets")).toHaveTextContent("$2,500");
    await user.click(screen.getByRole("button", { name: "Assets" }));
    const row = screen.getByText("Car").closest("tr")!;
    expect(within(row).getByText("Personal")).toBeInTheDocument();
    expect(within(row).getByText("—")).toBeInTheDocument();
    await user.click(within(row).getByRole("button", { name: "Delete Car" }));
    expect(screen.getByText('No assets found. Click "Add Asset" to get started.')).toBeInTheDocument();
  });
});

describe("the add forms", () => {
  it("read an amount typed with thousands separators, and say what is missing under the field", async () => {
    const user = userEvent.setup();
    renderStatement();
    await user.click(screen.getByRole("button", { name: "Add Asset" }));
    const form = screen.getByRole("dialog", { name: "Add Asset" });
    await user.type(within(form).getByPlaceholderText("Enter asset name"), "House");
    await user.type(within(form).getByPlaceholderText("Enter value"), "1,234");
    await user.click(within(form).getByRole("button", { name: "Add Asset" }));
    expect(within(form).getByRole("alert")).toHaveTextContent("Select a category.");
    expect(within(form).getByRole("combobox")).toHaveAccessibleDescription("Select a category.");

    await user.click(within(form).getByRole("combobox"));
    await user.click(await screen.findByRole("option", { name: "Real Property" }));
    await user.click(within(form).getByRole("button", { name: "Add Asset" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(screen.getByTestId("Total Assets")).toHaveTextContent("$1,234");

    await user.click(screen.getByRole("button", { name: "Add Liability" }));
    const liability = screen.getByRole("dialog", { name: "Add Liability" });
    await user.click(within(liability).getByRole("combobox"));
    await user.click(await screen.findByRole("option", { name: "Mortgage" }));
    await user.type(within(liability).getByPlaceholderText("Enter liability name"), "Loan");
    await user.type(within(liability).getByPlaceholderText("Enter value"), "1,000.50");
    await user.click(within(liability).getByRole("button", { name: "Add Liability" }));
    expect(screen.getByTestId("Total Liabilities")).toHaveTextContent("$1,001");
  });
});

describe("manualEntryItem", () => {
  const ok: ManualEntryFields = { category: "Other", name: " Boat ", description: "", value: "12.5" };
  const value = ENTRY_ERRORS.value;
  it.each<[string, Partial<ManualEntryFields>, number | ManualEntryErrors]>([
    ["a valid entry", {}, 12.5],
    ["thousands separators", { value: "1,234" }, 1234],
    ["a currency sign and cents", { value: "$1,234.50" }, 1234.5],
    ["no category", { category: "" }, { category: ENTRY_ERRORS.category }],
    ["a name of blanks", { name: "   " }, { name: ENTRY_ERRORS.name }],
    ["a value of 0", { value: "0" }, { value }],
    ["a negative value", { value: "-5" }, { value }],
    ["a value that does not parse", { value: "abc" }, { value }],
    ["a value too large to hold", { value: "9".repeat(400) }, { value }],
    ["nothing filled in", { category: "", name: "", value: "" }, { ...ENTRY_ERRORS }],
  ])("%s", (_, change, expected) => {
    const entry = manualEntryItem("asset", { ...ok, ...change }, 42);
    expect(entry).toEqual(typeof expected === "number" ? { item: expect.objectContaining({ value: expected }) } : { errors: expected });
  });

  it("trims the name, leaves out an empty description and numbers the id by time", () => {
    expect(manualEntryItem("liability", ok, 42)).toEqual({
      item: { id: "manual:liability-42", category: "Other", name: "Boat", value: 12.5 },
    });
    const entry = manualEntryItem("asset", { ...ok, description: " x " }, 1);
    expect("item" in entry && entry.item.description).toBe(" x ");
  });
});

describe("manual items kept in the profile", () => {
  async function addLiability(user: ReturnType<typeof userEvent.setup>, name: string, value: string) {
    await user.click(screen.getByRole("button", { name: "Add Liability" }));
    const form = screen.getByRole("dialog", { name: "Add Liability" });
    await user.click(within(form).getByRole("combobox"));
    await user.click(await screen.findByRole("option", { name: "Personal Loan" }));
    await user.type(within(form).getByPlaceholderText("Enter liability name"), name);
    await user.type(within(form).getByPlaceholderText("Enter value"), value);
    await user.click(within(form).getByRole("button", { name: "Add Liability" }));
  }

  it("come back at start, and each add or delete writes them beside the rest of the profile", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    let text = JSON.stringify({
      "personal.fullName": "Ann",
      "statement.manual.0.kind": "asset",
      "statement.manual.0.category": "Vehicles",
      "statement.manual.0.name": "Boat",
      "statement.manual.0.description": "",
      "statement.manual.0.value": "1200",
      "statement.manual.0.scope": "personal",
      _lastModified: 1,
    });
    const saves: Record<string, unknown>[] = [];
    installFakeShell({
      load_profile_data: () => text,
      save_profile_data: (a) => {
        text = String(a.profileJson);
        saves.push(JSON.parse(text));
        return null;
      },
    });
    const user = userEvent.setup();
    renderStatement();
    expect(await screen.findByText("Boat")).toBeInTheDocument();
    expect(screen.getByTestId("Total Assets")).toHaveTextContent("$1,200");

    await addLiability(user, "Loan", "300");
    await vi.waitFor(() => expect(saves).toHaveLength(1));
    expect(saves[0]).toMatchObject({
      "personal.fullName": "Ann",
      "statement.manual.0.name": "Boat",
      "statement.manual.1.kind": "liability",
      "statement.manual.1.category": "Personal Loan",
      "statement.manual.1.name": "Loan",
      "statement.manual.1.value": "300",
    });
    expect(Object.keys(saves[0]).at(-1)).toBe("_lastModified");

    await user.click(screen.getByRole("button", { name: "Delete Boat" }));
    await vi.waitFor(() => expect(saves).toHaveLength(2));
    expect(Object.keys(saves[1]).filter((k) => k.startsWith("statement.")).sort()).toEqual(
      ["category", "description", "kind", "name", "scope", "value"].map((f) => `statement.manual.0.${f}`),
    );
    expect(saves[1]["statement.manual.0.name"]).toBe("Loan");
  });

  it("a profile that cannot be read is never overwritten; the item is still shown", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const save = vi.fn(() => null);
    installFakeShell({
      load_profile_data: () => {
        throw "the credential store is locked";
      },
      save_profile_data: save,
    });
    const user = userEvent.setup();
    renderStatement();
    await addLiability(user, "Loan", "300");
    expect((await screen.findAllByText("Loan")).length).toBeGreaterThan(0);
    expect(save).not.toHaveBeenCalled();
    expect(error).toHaveBeenCalledWith("Failed to keep the statement's manual items:", expect.any(String));
  });

  it("an item the store refuses says so on screen, and stays shown", async () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    installFakeShell({
      load_profile_data: () => JSON.stringify({ _lastModified: 1 }),
      save_profile_data: () => {
        throw "database or disk is full";
      },
    });
    const user = userEvent.setup();
    render(
      <ProfileDataProvider>
        <StatementOfAssets />
        <Toaster />
      </ProfileDataProvider>,
    );
    await addLiability(user, "Loan", "300");
    expect(await screen.findByText("The item was not saved: database or disk is full")).toBeInTheDocument();
    expect(screen.getAllByText("Loan").length).toBeGreaterThan(0);
  });
});
