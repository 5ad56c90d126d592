// The dashboard and the checklist tab against a fake shell and the real local storage.
import { configure, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { Toaster, toast } from "@/components/ui/sonner";
import { installFakeShell } from "@/test/fake-shell";
import { ChecklistPage } from "./checklist";
import { CHECKLIST_KEY, defaultChecklistTasks, type ChecklistTask } from "./checklist-store";
import { DashboardPage } from "./dashboard";

// The toasts animate and the machine is shared: wait as a slow one needs.
configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

beforeAll(() => {
  Element.prototype.scrollIntoView ??= function scrollIntoView() {};
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
  Element.prototype.setPointerCapture ??= () => {};
});

let errors: MockInstance<typeof console.error>;
beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => {});
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
});

const stored = (): ChecklistTask[] => JSON.parse(window.localStorage.getItem(CHECKLIST_KEY) ?? "null");
const store = (tasks: unknown) => window.localStorage.setItem(CHECKLIST_KEY, JSON.stringify(tasks));
const percentOf = (card: string) => screen.getByTestId(`${card} percent`).textContent;

describe("DashboardPage", () => {
  it("measures profile, checklist and documents, in the commands' order", async () => {
    const profile = Object.fromEntries([...Array(8)].map((_, i) => [`personal.f${i}`, "x"]));
    const fake = installFakeShell({
      initialize_app: () => ({ data_dir: "/d", public_key_b64: "" }),
      load_profile_data: () => JSON.stringify(profile),
      count_files_cmd: () => 1010,
    });
    // Seven of the fourteen ticked, on seven different days.
    store(
      defaultChecklistTasks.map((t, i) => ({
        ...t,
        completed: i < 7,
        updatedAt: `2026-03-${String(10 + i).padStart(2, "0")}T09:00:00.000Z`,
      })),
    );
    const onNavigate = vi.fn();
    render(<DashboardPage onNavigate={onNavigate} />);

    await waitFor(() => expect(screen.getByText("1010 documents uploaded")).toBeInTheDocument());
    // The count is the host's: no listing of the documents comes through the bridge.
    expect(fake.commands()).toEqual(["initialize_app", "load_profile_data", "count_files_cmd"]);
    expect(percentOf("Information Profile")).toBe("22%");
    expect(percentOf("Checklist")).toBe("50%");
    // (22 × 37 + 50 × 14) / 51 = 29.7
    expect(percentOf("Overall Completion")).toBe("30%");
    expect(screen.getByText("7 of 14 tasks")).toBeInTheDocument();
    expect(screen.getAllByTestId("recent-task").map((r) => within(r).getAllByText(/^Document/)[0].textContent)).toEqual(
      defaultChecklistTasks.slice(2, 7).map((t) => t.title).reverse(),
    );

    const user = userEvent.setup();
    for (const [button, tab] of [
      ["Update Information Profile", "information-profile"],
      ["+ Add", "documents"],
      ["View", "checklist"],
    ]) {
      await user.click(screen.getByRole("button", { name: button }));
      expect(onNavigate).toHaveBeenLastCalledWith(tab);
    }
  });

  it.each<{ name: string; handlers: Record<string, () => unknown>; checklist: boolean; said: string }>([
    { name: "every command failing", handlers: {}, checklist: false, said: "Command load_profile_data not found" },
    {
      name: "a profile that is not JSON and a checklist that is not an array",
      handlers: { load_profile_data: () => "{not json", count_files_cmd: () => 0 },
      checklist: true,
      said: "The stored profile could not be read",
    },
  ])("$name: 0 % everywhere and 0 of 14 tasks, and why the profile has no measure", async ({ handlers, checklist, said }) => {
    const shown = vi.spyOn(toast, "error");
    const fake = installFakeShell(handlers);
    if (checklist) window.localStorage.setItem(CHECKLIST_KEY, JSON.stringify({ tasks: [] }));
    render(<DashboardPage onNavigate={() => {}} />);
    await waitFor(() => expect(fake.commands()).toContain("count_files_cmd"));
    await waitFor(() => expect(screen.getByText("0 documents uploaded")).toBeInTheDocument());
    for (const card of ["Overall Completion", "Information Profile", "Checklist"]) expect(percentOf(card)).toBe("0%");
    expect(screen.getByText("0 of 14 tasks")).toBeInTheDocument();
    expect(screen.getByText("No items completed yet. Get started with your checklist!")).toBeInTheDocument();
    const logged = errors.mock.calls.map((c) => c[0]);
    expect(logged).toContain(checklist ? "Failed to load checklist tasks" : "Failed to load documents");
    expect(shown).toHaveBeenCalledWith(said);
  });
});

function renderChecklist() {
  const onNavigate = vi.fn();
  render(
    <>
      <ChecklistPage onNavigate={onNavigate} />
      <Toaster />
    </>,
  );
  return { onNavigate, user: userEvent.setup() };
}

describe("ChecklistPage", () => {
  // No toast timer may outlive the test's document.
  afterEach(async () => {
    toast.dismiss();
    await waitFor(() => expect(document.querySelector("[data-sonner-toast]")).toBeNull());
  });

  it("stores the built-in tasks on first opening and ticks one off and on again", async () => {
    const { user } = renderChecklist();
    expect(await screen.findByText("0 of 14 tasks completed (0%)")).toBeInTheDocument();
    expect(stored().map((t) => t.id)).toEqual(defaultChecklistTasks.map((t) => t.id));

    await user.click(screen.getByRole("checkbox", { name: "Document Will & Testament" }));
    expect(await screen.findByText("Task marked as complete")).toBeInTheDocument();
    expect(screen.getByText("1 of 14 tasks completed (7%)")).toBeInTheDocument();
    const will = stored().find((t) => t.id === "will")!;
    expect(will.completed).toBe(true);
    expect(will.updatedAt).not.toBe(defaultChecklistTasks[9].updatedAt);

    await user.click(screen.getByRole("checkbox", { name: "Document Will & Testament" }));
    expect(await screen.findByText("Task marked as incomplete")).toBeInTheDocument();
    expect(stored().find((t) => t.id === "will")!.completed).toBe(false);
  });

  it("puts a tick back when the store refuses it", async () => {
    const { user } = renderChecklist();
    await screen.findByText("0 of 14 tasks completed (0%)");
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    await user.click(screen.getByRole("checkbox", { name: "Document Will & Testament" }));
    expect(await screen.findByText("Failed to update task. Please try again.")).toBeInTheDocument();
    expect(screen.getByRole("checkbox", { name: "Document Will & Testament" })).not.toBeChecked();
    expect(errors.mock.calls.map((c) => c[0])).toContain("Failed to update task:");
  });

  it("creates an own task with its title as typed, filters by category, and deletes it after asking", async () => {
    const { user } = renderChecklist();
    await screen.findByText("0 of 14 tasks completed (0%)");
    await user.click(screen.getByRole("button", { name: "Create" }));
    const dialog = screen.getByRole("dialog");
    const create = within(dialog).getByRole("button", { name: "Create Task" });
    await user.type(within(dialog).getByPlaceholderText("Enter task title"), "   ");
    expect(create).toBeDisabled();
    await user.type(within(dialog).getByPlaceholderText("Enter task title"), "Call Bob ");
    await user.click(within(dialog).getByRole("combobox"));
    await user.click(await screen.findByRole("option", { name: "Health" }));
    await user.click(create);

    expect(await screen.findByText("Task created successfully!")).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    const own = stored().at(-1)!;
    expect(own).toMatchObject({ title: "   Call Bob ", description: "", category: "Health", isCustom: true, completed: false });
    expect(own.id).toMatch(/^custom-\d+$/);
    expect(stored()).toHaveLength(15);

    await user.click(screen.getByRole("button", { name: "Filter" }));
    await user.click(await screen.findByRole("menuitemcheckbox", { name: "Health" }));
    expect(screen.getAllByTestId("task-row").map((r) => r.textContent)).toEqual([
      expect.stringContaining("Document Family Medical History"),
      expect.stringContaining("Call Bob"),
    ]);
    expect(screen.getByText("0 of 15 tasks completed (0%)")).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "Delete task" }));
    await user.click(await screen.findByRole("button", { name: "Delete" }));
    expect(await screen.findByText("Task deleted successfully")).toBeInTheDocument();
    expect(stored()).toHaveLength(14);
    expect(screen.getAllByTestId("task-row")).toHaveLength(1);
  });

  it("shows stored copies of built-in tasks and leads \"Start\" to the task's tab", async () => {
    store([{ ...defaultChecklistTasks[12], title: "Family history", completed: true }]);
    const { user, onNavigate } = renderChecklist();
    expect(await screen.findByText("1 of 14 tasks completed (7%)")).toBeInTheDocument();
    const row = screen.getByText("Family history").closest("tr")!;
    expect(within(row).queryByRole("button", { name: "Delete task" })).toBeNull();
    await user.click(within(row).getByRole("button", { name: "Start" }));
    expect(onNavigate).toHaveBeenLastCalledWith("information-profile");
    const will = screen.getByText("Document Will & Testament").closest("tr")!;
    await user.click(within(will).getByRole("button", { name: "Start" }));
    expect(onNavigate).toHaveBeenLastCalledWith("documents");
  });
});
