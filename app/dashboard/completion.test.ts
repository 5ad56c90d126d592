// Profile and checklist completion, and how a stored checklist is read back against the built-in tasks.
import { describe, expect, it } from "vitest";
import { defaultChecklistTasks, mergeStoredTasks, startTab, type ChecklistTask } from "./checklist-store";
import { checklistFigures, hasContent, overallCompletion, profileCompletion } from "./completion";

const keys = (prefix: string, n: number, value: unknown = "x") =>
  Object.fromEntries(Array.from({ length: n }, (_, i) => [`${prefix}${i}`, value]));

describe("hasContent", () => {
  it.each<[unknown, boolean]>([
    [undefined, false],
    [null, false],
    ["", false],
    ["  \t", false],
    ["0", true],
    ["no", true],
    [false, false],
    [true, true],
    [0, false],
    [Number.NaN, false],
    [-1, true],
    [[], false],
    [["", " "], false],
    [["", "a"], true],
    [{ a: "", b: { c: false } }, false],
    [{ a: "", b: { c: 2 } }, true],
  ])("%j counts: %s", (value, filled) => {
    expect(hasContent(value)).toBe(filled);
  });
});

describe("profileCompletion", () => {
  it.each<[string, Record<string, unknown>, number]>([
    ["an empty profile", {}, 0],
    ["eight personal keys: 800 / 37", { ...keys("personal.a", 5), ...keys("contact.b", 3) }, 22],
    ["more than expected counts as complete", keys("personal.a", 20), 22],
    ["blank values do not count", { ...keys("personal.a", 8, "  "), _lastModified: 5 }, 0],
    ["a list count of \"0\" counts: 33 × 3 / 37", { "family.children.count": "0" }, 3],
    ["keys outside every rule do not count", { "insurance.x": "y", "estatePlanning.y": "z", personal: "no dot" }, 0],
    [
      "every rule complete",
      {
        ...keys("personal.", 8),
        ...keys("family.", 3),
        ...keys("advisors.", 3),
        ...keys("assets.", 5),
        ...keys("loans.", 3),
        ...keys("digital.", 5),
        ...keys("healthcare.", 2),
        ...keys("health.", 3),
        ...keys("finalWishes.", 5),
      },
      100,
    ],
  ])("%s", (_, profile, percent) => {
    expect(profileCompletion(profile)).toEqual({ percent, weight: 37 });
  });
});

const task = (id: string, over: Partial<ChecklistTask> = {}): ChecklistTask => ({
  id,
  title: id,
  description: "",
  category: "Personal",
  completed: false,
  isCustom: false,
  createdAt: "2026-01-01T00:00:00.000Z",
  updatedAt: "2026-01-01T00:00:00.000Z",
  ...over,
});

describe("checklist figures and overall completion", () => {
  it("lists the five most recently ticked tasks, newest first", () => {
    const tasks = [1, 2, 3, 4, 5, 6].map((d) =>
      task(`t${d}`, { completed: true, updatedAt: `2026-02-0${d}T10:00:00.000Z` }),
    );
    const f = checklistFigures([...tasks, task("open")]);
    expect(f.recent.map((t) => t.id)).toEqual(["t6", "t5", "t4", "t3", "t2"]);
    expect([f.completed, f.total, f.percent]).toEqual([6, 7, 86]);
  });

  it.each<[string, { percent: number; weight: number }[], number]>([
    ["7 of 14 ticked, empty profile: 50 × 14 / 51", [{ percent: 0, weight: 37 }, { percent: 50, weight: 14 }], 14],
    ["profile not yet measured", [{ percent: 0, weight: 0 }, { percent: 50, weight: 14 }], 50],
    ["no tasks", [{ percent: 22, weight: 37 }, { percent: 0, weight: 0 }], 22],
    ["nothing measured", [{ percent: 0, weight: 0 }, { percent: 0, weight: 0 }], 0],
  ])("%s", (_, measures, overall) => {
    expect(overallCompletion(measures)).toBe(overall);
  });

  it("an empty checklist is 0 %", () => {
    expect(checklistFigures([]).percent).toBe(0);
  });
});

describe("mergeStoredTasks", () => {
  it("keeps stored copies of built-in tasks in built-in order, then own tasks; drops unknown built-ins", () => {
    const merged = mergeStoredTasks([
      task("custom-2", { isCustom: true }),
      task("will", { title: "My will", completed: true }),
      task("retired-builtin"),
      "not a task",
      task("custom-1", { isCustom: true }),
    ])!;
    expect(merged).toHaveLength(16);
    expect(merged.map((t) => t.id).slice(-2)).toEqual(["custom-2", "custom-1"]);
    const will = merged.find((t) => t.id === "will")!;
    expect([will.title, will.completed]).toEqual(["My will", true]);
    expect(merged.indexOf(will)).toBe(defaultChecklistTasks.findIndex((t) => t.id === "will"));
    expect(merged.some((t) => t.id === "retired-builtin")).toBe(false);
  });

  it("gives null for an empty list, so the caller starts from the built-in tasks", () => {
    expect(mergeStoredTasks([])).toBeNull();
  });

  it.each([
    ["information-profile/healthcare", "information-profile"],
    ["documents", "documents"],
  ])("Start on %s opens %s", (to, tab) => {
    expect(startTab(to)).toBe(tab);
  });
});
