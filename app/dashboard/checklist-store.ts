// The checklist's tasks in the web view's local storage: the built-in tasks, the user's own, and how a stored
// list is read back against the built-in ones.

export type TaskCategory = "Personal" | "Financial" | "Legal" | "Digital" | "Health";

export const TASK_CATEGORIES: TaskCategory[] = ["Personal", "Financial", "Legal", "Digital", "Health"];

export interface ChecklistTask {
  id: string;
  title: string;
  description: string;
  category: string;
  completed: boolean;
  /** Built-in tasks only: the tab (and form) that "Start" leads to. */
  navigateTo?: string;
  isCustom: boolean;
  createdAt: string;
  updatedAt: string;
}

export const CHECKLIST_KEY = "checklist_tasks";

const PERSONAL = "Set up your personal information and emergency contacts.";
const FINANCIAL = "Document your financial accounts and policies.";
const LEGAL = "Organize legal documents and ensure they're accessible.";

const BUILT_IN: [string, string, string, TaskCategory, string][] = [
  ["personal-info", "Document Personal Information", PERSONAL, "Personal", "information-profile/personal"],
  ["banking-info", "Document Banking Information", FINANCIAL, "Financial", "information-profile/digital-accounts"],
  ["properties", "Document Properties Held", FINANCIAL, "Financial", "information-profile/assets"],
  ["assets", "Document Assets & Investments Held", FINANCIAL, "Financial", "information-profile/assets"],
  ["debts", "Document Debts and Liabilities", FINANCIAL, "Financial", "information-profile/loans"],
  ["contacts", "Document Important Contacts", PERSONAL, "Personal", "information-profile/family"],
  ["insurance", "Document Insurance Policies", FINANCIAL, "Financial", "documents"],
  ["passwords", "Document Password Information", "", "Digital", "information-profile/digital-accounts"],
  ["digital-assets", "Document Digital Assets", "", "Digital", "information-profile/digital-accounts"],
  ["will", "Document Will & Testament", LEGAL, "Legal", "documents"],
  ["poa", "Document Power of Attorney", LEGAL, "Legal", "documents"],
  ["funeral", "Document Funeral Arrangements", PERSONAL, "Personal", "information-profile/personal"],
  ["medical-history", "Document Family Medical History", "", "Health", "information-profile/healthcare"],
  ["letter-intent", "Document Letter of Intent", LEGAL, "Legal", "documents"],
];

const loadedAt = new Date().toISOString();

/** The built-in tasks, stamped with the time the pages were loaded. */
export const defaultChecklistTasks: readonly ChecklistTask[] = BUILT_IN.map(
  ([id, title, description, category, navigateTo]) => ({
    id,
    title,
    description,
    category,
    completed: false,
    navigateTo,
    isCustom: false,
    createdAt: loadedAt,
    updatedAt: loadedAt,
  }),
);

export const freshDefaults = () => defaultChecklistTasks.map((t) => ({ ...t }));

/**
 * The stored value as it is: an array, or something else that is JSON. Nothing stored and text that is not JSON
 * both give an empty list.
 */
export function readStoredChecklist(): unknown {
  const text = window.localStorage.getItem(CHECKLIST_KEY);
  if (text === null) return [];
  try {
    return JSON.parse(text);
  } catch (e) {
    console.error("Failed to load checklist from storage:", e);
    return [];
  }
}

export function loadChecklistTasks(): ChecklistTask[] {
  const stored = readStoredChecklist();
  return Array.isArray(stored) ? (stored as ChecklistTask[]) : [];
}

export function saveChecklistTasks(tasks: readonly ChecklistTask[]): void {
  try {
    window.localStorage.setItem(CHECKLIST_KEY, JSON.stringify(tasks));
  } catch (e) {
    console.error("Failed to save checklist to storage:", e);
    throw e;
  }
}

/** Reads the stored list, appends a new task of the user's own, stores the result and answers the task. */
export function createChecklistTask(fields: { title: string; description: string; category: string }): ChecklistTask {
  const now = new Date();
  const stamp = now.toISOString();
  const task: ChecklistTask = {
    id: `custom-${now.getTime()}`,
    title: fields.title,
    description: fields.description,
    category: fields.category,
    completed: false,
    isCustom: true,
    createdAt: stamp,
    updatedAt: stamp,
  };
  saveChecklistTasks([...loadChecklistTasks(), task]);
  return task;
}

const isTask = (t: unknown): t is ChecklistTask => typeof t === "object" && t !== null && "id" in t;

/**
 * The list a stored array stands for: every built-in task in built-in order, replaced by its stored copy when
 * there is one, then the user's own tasks in stored order. Stored tasks of neither kind are dropped. An empty
 * array gives null: the caller starts from the built-in tasks.
 */
export function mergeStoredTasks(stored: readonly unknown[]): ChecklistTask[] | null {
  if (stored.length === 0) return null;
  const tasks = stored.filter(isTask);
  const byId = new Map(tasks.map((t) => [t.id, t]));
  return [...defaultChecklistTasks.map((d) => byId.get(d.id) ?? { ...d }), ...tasks.filter((t) => t.isCustom === true)];
}

/** Where "Start" leads: the tab id before the first "/". */
export const startTab = (navigateTo: string) => navigateTo.split("/")[0];
