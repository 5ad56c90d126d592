import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactElement } from "react";
import { describe, expect, it, vi } from "vitest";
import { Avatar, AvatarFallback } from "./avatar";
import { Badge } from "./badge";
import { Button } from "./button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "./card";
import { Checkbox } from "./checkbox";
import {
  Command,
  CommandDialog,
  CommandEmpty,
  CommandGroup,
  CommandInput,
  CommandItem,
  CommandList,
  CommandSeparator,
} from "./command";
import { Dialog, DialogContent, DialogDescription, DialogTitle, DialogTrigger } from "./dialog";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger } from "./dropdown-menu";
import { Input } from "./input";
import { Label } from "./label";
import { Progress } from "./progress";
import { RadioGroup, RadioGroupItem } from "./radio-group";
import { ScrollArea } from "./scroll-area";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "./select";
import { Separator, SeparatorWithText } from "./separator";
import { Spinner } from "./spinner";
import { Switch } from "./switch";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "./table";
import { Textarea } from "./textarea";
import { Toaster, toast } from "./sonner";
import { Tooltip, TooltipContent, TooltipTrigger } from "./tooltip";

const blocks: [string, ReactElement, string[]][] = [
  ["button", <Button>Go</Button>, ["button"]],
  ["input", <Input />, ["input"]],
  ["label", <Label>Name</Label>, ["label"]],
  ["text area", <Textarea />, ["textarea"]],
  [
    "card",
    <Card>
      <CardHeader>
        <CardTitle>T</CardTitle>
        <CardDescription>D</CardDescription>
      </CardHeader>
      <CardContent>C</CardContent>
    </Card>,
    ["card", "card-header", "card-title", "card-description", "card-content"],
  ],
  ["separator", <Separator />, ["separator"]],
  ["separator with text", <SeparatorWithText>or</SeparatorWithText>, ["separator-with-text", "separator"]],
  ["scroll area", <ScrollArea>x</ScrollArea>, ["scroll-area", "scroll-area-viewport"]],
  ["badge", <Badge>DEV</Badge>, ["badge"]],
  [
    "avatar",
    <Avatar>
      <AvatarFallback>A</AvatarFallback>
    </Avatar>,
    ["avatar", "avatar-fallback"],
  ],
  ["switch", <Switch />, ["switch", "switch-thumb"]],
  ["checkbox", <Checkbox />, ["checkbox"]],
  [
    "radio group",
    <RadioGroup>
      <RadioGroupItem value="a" />
    </RadioGroup>,
    ["radio-group", "radio-group-item"],
  ],
  ["progress bar", <Progress value={40} />, ["progress", "progress-indicator"]],
  ["spinner", <Spinner />, ["spinner"]],
  [
    "table",
    <Table>
      <TableHeader>
        <TableRow>
          <TableHead>H</TableHead>
        </TableRow>
      </TableHeader>
      <TableBody>
        <TableRow>
          <TableCell>C</TableCell>
        </TableRow>
      </TableBody>
    </Table>,
    ["table", "table-header", "table-row", "table-head", "table-body", "table-cell"],
  ],
  [
    "command menu",
    <Command>
      <CommandInput placeholder="Search" />
      <CommandList>
        <CommandEmpty>No results found.</CommandEmpty>
        <CommandGroup heading="Pages">
          <CommandItem>Dashboard</CommandItem>
        </CommandGroup>
        <CommandSeparator />
      </CommandList>
    </Command>,
    ["command", "command-input-wrapper", "command-input", "command-list", "command-group", "command-separator", "command-item"],
  ],
  [
    "select",
    <Select open value="a">
      <SelectTrigger>
        <SelectValue />
      </SelectTrigger>
      <SelectContent>
        <SelectItem value="a">A</SelectItem>
      </SelectContent>
    </Select>,
    ["select-trigger", "select-value", "select-content", "select-item"],
  ],
  [
    "dropdown menu",
    <DropdownMenu open modal={false}>
      <DropdownMenuTrigger>Account</DropdownMenuTrigger>
      <DropdownMenuContent>
        <DropdownMenuItem>Profile</DropdownMenuItem>
        <DropdownMenuSeparator />
      </DropdownMenuContent>
    </DropdownMenu>,
    ["dropdown-menu-trigger", "dropdown-menu-content", "dropdown-menu-item", "dropdown-menu-separator"],
  ],
  [
    "tooltip",
    <Tooltip open>
      <TooltipTrigger>Search</TooltipTrigger>
      <TooltipContent>Search (Ctrl+K)</TooltipContent>
    </Tooltip>,
    ["tooltip-trigger", "tooltip-content"],
  ],
  [
    "dialog",
    <Dialog open>
      <DialogContent>
        <DialogTitle>T</DialogTitle>
        <DialogDescription>D</DialogDescription>
      </DialogContent>
    </Dialog>,
    ["dialog-overlay", "dialog-content", "dialog-title", "dialog-description", "dialog-close"],
  ],
];

describe("kit blocks", () => {
  it.each(blocks)("%s marks its parts with data-slot", (_name, element, slots) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    render(element);
    for (const slot of slots) expect(document.querySelector(`[data-slot="${slot}"]`), slot).not.toBeNull();
  });

  it("the command menu filters its items and shows its empty text", async () => {
    render(
      <Command>
        <CommandInput placeholder="Search" />
        <CommandList>
          <CommandEmpty>No results found.</CommandEmpty>
          <CommandItem>Dashboard</CommandItem>
          <CommandItem>Checklist</CommandItem>
        </CommandList>
      </Command>,
    );
    await userEvent.type(screen.getByPlaceholderText("Search"), "check");
    expect(screen.queryByText("Dashboard")).toBeNull();
    expect(screen.getByText("Checklist")).toBeInTheDocument();
    await userEvent.type(screen.getByPlaceholderText("Search"), "zzz");
    expect(screen.getByText("No results found.")).toBeInTheDocument();
  });

  it("the command dialog opens with its input focused", async () => {
    render(
      <CommandDialog open>
        <CommandInput placeholder="Type a command or search..." />
        <CommandList>
          <CommandItem>Settings</CommandItem>
        </CommandList>
      </CommandDialog>,
    );
    await waitFor(() => expect(screen.getByPlaceholderText("Type a command or search...")).toHaveFocus());
  });
});

describe("dialog", () => {
  function Subject() {
    return (
      <>
        <button type="button">outside</button>
        <Dialog>
          <DialogTrigger>Open</DialogTrigger>
          <DialogContent>
            <DialogTitle>Enable</DialogTitle>
            <DialogDescription>Text</DialogDescription>
            <input aria-label="first" />
            <button type="button">Not Now</button>
          </DialogContent>
        </Dialog>
      </>
    );
  }

  it("keeps the focus inside while open, closes on Escape and gives the focus back", async () => {
    const user = userEvent.setup();
    render(<Subject />);
    await user.click(screen.getByText("Open"));
    const dialog = screen.getByRole("dialog");
    expect(dialog).toHaveAttribute("data-slot", "dialog-content");
    for (let i = 0; i < 6; i++) {
      await user.tab();
      expect(dialog.contains(document.activeElement)).toBe(true);
    }
    await user.tab({ shift: true });
    expect(dialog.contains(document.activeElement)).toBe(true);
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(screen.getByText("Open")).toHaveFocus();
  });
});

describe("toast area", () => {
  it("shows loading toasts, dismisses them and offers two actions", async () => {
    const user = userEvent.setup();
    const first = vi.fn();
    const second = vi.fn();
    render(<Toaster />);
    const id = toast.loading("Uploading...");
    expect(await screen.findByText("Uploading...")).toBeInTheDocument();
    toast.dismiss(id);
    await waitFor(() => expect(screen.queryByText("Uploading...")).toBeNull());
    toast("Conflict", { action: { label: "Use cloud", onClick: first }, cancel: { label: "Keep local", onClick: second } });
    await user.click(await screen.findByText("Use cloud"));
    expect(first).toHaveBeenCalled();
    // No toast timer may outlive the test's document: let the closing toasts finish their removal delay.
    toast.dismiss();
    await waitFor(() => expect(screen.queryByText("Conflict")).toBeNull());
    await new Promise((r) => setTimeout(r, 600));
  });
});
