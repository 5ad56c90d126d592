// The checklist tab: the built-in tasks and the user's own, ticked off and stored whole on every change.
import { Filter, Plus, Trash2 } from "lucide-react";
import { useState } from "react";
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
import { Spinner } from "@/components/ui/spinner";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "@/components/ui/table";
import { Textarea } from "@/components/ui/textarea";
import { cn } from "@/lib/utils";
import { TASK_CATEGORIES, startTab, type ChecklistTask } from "./checklist-store";
import { percentOf } from "./completion";
import { useChecklist } from "./use-checklist";

const BADGE_COLOURS: Record<string, string> = {
  Personal: "bg-blue-100 text-blue-800",
  Financial: "bg-green-100 text-green-800",
  Legal: "bg-purple-100 text-purple-800",
  Health: "bg-red-100 text-red-800",
};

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
  const { tasks, toggle, askRemove, create } = useChecklist();
  const [filter, setFilter] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);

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
            <TaskRow
              key={task.id}
              task={task}
              onToggle={() => toggle(task.id)}
              onStart={() => task.navigateTo && onNavigate(startTab(task.navigateTo))}
              onDelete={() => askRemove(task.id)}
            />
          ))}
        </TableBody>
      </Table>

      <CreateTaskDialog open={creating} onOpenChange={setCreating} create={create} />
    </div>
  );
}

function TaskRow({
  task,
  onToggle,
  onStart,
  onDelete,
}: {
  task: ChecklistTask;
  onToggle: () => void;
  onStart: () => void;
  onDelete: () => void;
}) {
  return (
    <TableRow className={cn(task.completed && "opacity-60")} data-testid="task-row">
      <TableCell>
        <Checkbox aria-label={task.title} checked={task.completed} onCheckedChange={onToggle} />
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
            <Button size="sm" variant="outline" onClick={onStart}>
              Start
            </Button>
          )}
          {task.isCustom && (
            <Button size="icon" variant="ghost" aria-label="Delete task" onClick={onDelete}>
              <Trash2 />
            </Button>
          )}
        </div>
      </TableCell>
    </TableRow>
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
