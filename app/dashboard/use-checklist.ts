// The checklist's state: the list shown, and the changes that store it whole before they show.
import { useEffect, useRef, useState } from "react";
import { toast } from "@/components/ui/sonner";
import {
  createChecklistTask,
  freshDefaults,
  mergeStoredTasks,
  readStoredChecklist,
  saveChecklistTasks,
  type ChecklistTask,
} from "./checklist-store";

/** The list to show on opening; an empty or unreadable store is filled with the built-in tasks. */
function openingTasks(): ChecklistTask[] {
  try {
    const stored = readStoredChecklist();
    const merged = Array.isArray(stored) ? mergeStoredTasks(stored) : null;
    if (merged) return merged;
    const defaults = freshDefaults();
    saveChecklistTasks(defaults);
    return defaults;
  } catch (e) {
    console.error("Failed to load tasks:", e);
    return freshDefaults();
  }
}

export function useChecklist() {
  const [tasks, setTasksState] = useState<ChecklistTask[] | null>(null);
  // Changes build on the latest list, not on the one a render closed over.
  const current = useRef<ChecklistTask[]>([]);
  const setTasks = (next: ChecklistTask[]) => {
    current.current = next;
    setTasksState(next);
  };
  useEffect(() => {
    setTasks(openingTasks());
  }, []);

  const toggle = (id: string) => {
    const before = current.current;
    const now = new Date().toISOString();
    const next = before.map((t) => (t.id === id ? { ...t, completed: !t.completed, updatedAt: now } : t));
    setTasks(next);
    try {
      saveChecklistTasks(next);
      const done = next.find((t) => t.id === id)?.completed;
      toast.success(done ? "Task marked as complete" : "Task marked as incomplete");
    } catch (e) {
      console.error("Failed to update task:", e);
      toast.error("Failed to update task. Please try again.");
      setTasks(before);
    }
  };

  const remove = (id: string) => {
    const next = current.current.filter((t) => t.id !== id);
    try {
      saveChecklistTasks(next);
    } catch (e) {
      console.error("Failed to delete task:", e);
      toast.error("Failed to delete task. Please try again.");
      return;
    }
    setTasks(next);
    toast.success("Task deleted successfully");
  };

  const askRemove = (id: string) =>
    toast("Delete this task?", {
      description: "This action cannot be undone.",
      action: { label: "Delete", onClick: () => remove(id) },
      cancel: { label: "Cancel", onClick: () => {} },
    });

  /** Answers whether the task was made, so the dialog knows to close. */
  const create = (fields: { title: string; description: string; category: string }) => {
    try {
      const task = createChecklistTask(fields);
      const next = [...current.current, task];
      saveChecklistTasks(next);
      setTasks(next);
      toast.success("Task created successfully!");
      return true;
    } catch (e) {
      console.error("Failed to create task:", e);
      toast.error("Failed to create task. Please try again.");
      return false;
    }
  };

  return { tasks, toggle, askRemove, create };
}
