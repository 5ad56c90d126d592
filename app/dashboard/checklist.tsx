// The checklist tab: the built-in tasks and the user's own, ticked off and stored whole on every change.
import { Filter, Plus, Trash2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/checkbox";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import {
  DropdownMenu,
  DropdownMenuCheckboxItem,
  DropdownMenuContent,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/components/ui/dropdown-menu";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { toast } from "@/components/ui/sonner";
import { Spinner } from "@/components/ui/spinner";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "@/components/ui/table";
import { Textarea } from "@/components/ui/textarea";
import { cn } from "@/lib/utils";
import {
  TASK_CATEGORIES,
  createChecklistTask,
  freshDefaults,
  mergeStoredTasks,
  readStoredChecklist,
  saveChecklistTasks,
  startTab,
  type ChecklistTask,
} from "./checklist-store";
import { percentOf } from "./completion";

const BADGE_COLOURS: Record<string, string> = {
  Personal: "bg-blue-100 text-blue-800",
  Financial: "bg-green-100 text-green-800",
  Legal: "bg-purple-100 text-purple-800",
  Health: "bg-red-100 text-red-800",
};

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

/** The category filter: all tasks, or one category (choosing it again shows all). */
function CategoryFilter({ filter, onChange }: { filter: string | null; onChange: (filter: string | null) => void }) {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant="outline">
          <Filter /> {filter ?? "Filter"}
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        <DropdownMenuCheckboxItem checked={filter === null} onSelect={() => onChange(null)}>
          All Tasks
        </DropdownMenuCheckboxItem>
        <DropdownMenuSeparator />
        {TASK_CATEGORIES.map((c) => (
          <DropdownMenuCheckboxItem key={c} checked={filter === c} onSelect={() => onChange(filter === c ? null : c)}>
            {c}
          </DropdownMenuCheckboxItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function ChecklistPage({ onNavigate }: { onNavigate: (tab: string) => void }) {
  const [tasks, setTasksState] = useState<ChecklistTask[] | null>(null);
  // Changes build on the latest list, not on the one a render closed over.
  const current = useRef<ChecklistTask[]>([]);
  const setTasks = (next: ChecklistTask[]) => {
    current.current = next;
    setTasksState(next);
  };
  const [filter, setFilter] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);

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

  if (tasks === null) {
    return (
      <div className="flex justify-center p-8">
        <Spinner className="size-6" />
      </div>
    );
  }

  const completed = tasks.filter((t) => t.completed).length;
  const shown = filter === null ? tasks : tasks.filter((t) => t.category === filter);

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-semibold">Checklist</h1>
          <p className="text-sm text-muted-foreground">
            {completed} of {tasks.length} tasks completed ({percentOf(completed, tasks.length)}%)
          </p>
        </div>
        <div className="flex gap-2">
          <CategoryFilter filter={filter} onChange={setFilter} />
          <Button onClick={() => setCreating(true)}>
            <Plus /> Create
          </Button>
        </div>
      </div>

      <Table>
        <TableHeader>
          <TableRow>
            <TableHead className="w-10">
              <span className="sr-only">Done</span>
            </TableHead>
            <TableHead>Task</TableHead>
            <TableHead>Category</TableHead>
            <TableHead>Action</TableHead>
          </TableRow>
        </TableHeader>
        <TableBody>
          {shown.map((task) => (
            <TableRow key={task.id} className={cn(task.completed && "opacity-60")} data-testid="task-row">
              <TableCell>
                <Checkbox aria-label={task.title} checked={task.completed} onCheckedChange={() => toggle(task.id)} />
              </TableCell>
              <TableCell className="whitespace-normal">
                <div className={cn("font-medium", task.completed && "line-through")}>{task.title}</div>
                {task.description !== "" && <div className="text-sm text-muted-foreground">{task.description}</div>}
              </TableCell>
              <TableCell>
                <Badge className={cn("border-transparent", BADGE_COLOURS[task.category] ?? "bg-gray-100 text-gray-800")}>
                  {task.category}
                </Badge>
              </TableCell>
              <TableCell>
                <div className="flex items-center gap-1">
                  {task.navigateTo && (
                    <Button size="sm" variant="outline" onClick={() => onNavigate(startTab(task.navigateTo!))}>
                      Start
                    </Button>
                  )}
                  {task.isCustom && (
                    <Button size="icon" variant="ghost" aria-label="Delete task" onClick={() => askRemove(task.id)}>
                      <Trash2 />
                    </Button>
                  )}
                </div>
              </TableCell>
            </TableRow>
          ))}
        </TableBody>
      </Table>

      <CreateTaskDialog open={creating} onOpenChange={setCreating} create={create} />
    </div>
  );
}

function CreateTaskDialog({
  open,
  onOpenChange,
  create,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  create: (fields: { title: string; description: string; category: string }) => boolean;
}) {
  const [title, setTitle] = useState("");
  const [description, setDescription] = useState("");
  const [category, setCategory] = useState<string>("Personal");
  // The store is written synchronously, so a creation never outlasts the click that starts it.
  const submit = () => {
    if (!create({ title, description, category })) return;
    onOpenChange(false);
    setTitle("");
    setDescription("");
    setCategory("Personal");
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Create New Task</DialogTitle>
          <DialogDescription>Add a custom task to your checklist</DialogDescription>
        </DialogHeader>
        <div className="grid gap-4">
          <div className="grid gap-2">
            <Label htmlFor="task-title">Task Title</Label>
            <Input id="task-title" placeholder="Enter task title" value={title} onChange={(e) => setTitle(e.target.value)} />
          </div>
          <div className="grid gap-2">
            <Label htmlFor="task-description">Description (Optional)</Label>
            <Textarea
              id="task-description"
              rows={3}
              placeholder="Enter task description"
              value={description}
              onChange={(e) => setDescription(e.target.value)}
            />
          </div>
          <div className="grid gap-2">
            <Label htmlFor="task-category">Category</Label>
            <Select value={category} onValueChange={setCategory}>
              <SelectTrigger id="task-category" className="w-full">
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                {TASK_CATEGORIES.map((c) => (
                  <SelectItem key={c} value={c}>
                    {c}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </div>
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button disabled={title.trim() === ""} onClick={submit}>
            Create Task
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
