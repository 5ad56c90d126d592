// The vault against a fake shell whose folder and file commands keep their records in memory, with the
// host's refusal to delete a folder that still holds files.
import { configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { Toaster } from "@/components/ui/sonner";
import { FILE_TOO_LARGE, MAX_UPLOAD_BYTES, type FileRecord, type FolderRecord } from "@/lib/bridge";
import { installFakeShell, type FakeShell } from "@/test/fake-shell";
import { categoryFolderCache } from "./uploads";
import { DocumentsVault } from "./documents-vault";
import { formatFileSize, resolveStoredPath } from "./files";

// The suite runs beside builds and other tests: wait as a busy machine needs.
configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 30_000 });

interface Host {
  fake: FakeShell;
  folders: FolderRecord[];
  files: FileRecord[];
}

function installHost(folders: [string, string | null][] = [], files: [string, string | null, number?][] = []): Host {
  let next = 100;
  const host: Host = { fake: undefined as unknown as FakeShell, folders: [], files: [] };
  const folder = (name: string, parent_id: string | null): FolderRecord => ({
    id: String(next++),
    name,
    parent_id,
    category: null,
    created_at: "2026-01-01T00:00:00Z",
    updated_at: "2026-01-01T00:00:00Z",
  });
  const file = (name: string, folder_id: string | null, size = 1536): FileRecord => ({
    id: String(next++),
    kind: "document",
    original_name: name,
    stored_path: `uploads/documents/${next}.bin`,
    mime: null,
    size,
    created_at: "2026-01-01T00:00:00Z",
    folder_id,
  });
  for (const [name, parent] of folders) host.folders.push(folder(name, parent && host.folders.find((f) => f.name === parent)!.id));
  for (const [name, inFolder, size] of files)
    host.files.push(file(name, inFolder && host.folders.find((f) => f.name === inFolder)!.id, size));
  host.fake = installFakeShell({
    get_data_dir_cmd: () => "/data/orvanel",
    list_folders_cmd: () => [...host.folders],
    list_files_cmd: (a) =>
      host.files
        .filter((f) => a.folderId === null || f.folder_id === a.folderId)
        .reverse()
        .slice(0, Number(a.limit) < 0 ? undefined : Number(a.limit)),
    save_upload: (a) => {
      const args = a.args as { fileName: string; folderId: string | null; fileBytes: number[] };
      host.files.push(file(args.fileName, args.folderId, args.fileBytes.length));
      return null;
    },
    create_folder_cmd: (a) => {
      const f = folder(String(a.name), (a.parentId as string) ?? null);
      host.folders.push(f);
      return f;
    },
    rename_folder_cmd: (a) => {
      const f = host.folders.find((x) => x.id === a.folderId)!;
      f.name = String(a.name);
      return f;
    },
    delete_folder_cmd: (a) => {
      const inside = (id: string): boolean =>
        host.files.some((f) => f.folder_id === id) || host.folders.some((f) => f.parent_id === id && inside(f.id));
      if (inside(String(a.folderId))) throw "Failed to delete folder: FOREIGN KEY constraint failed";
      const gone = (id: string): string[] => [id, ...host.folders.filter((f) => f.parent_id === id).flatMap((f) => gone(f.id))];
      const ids = gone(String(a.folderId));
      host.folders = host.folders.filter((f) => !ids.includes(f.id));
      return null;
    },
    move_file_cmd: (a) => {
      host.files.find((f) => f.id === a.fileId)!.folder_id = (a.folderId as string) ?? null;
      return null;
    },
    delete_file_cmd: (a) => {
      host.files = host.files.filter((f) => f.id !== a.fileId);
      return null;
    },
  });
  return host;
}

/** A folder's chip in the header. */
const chip = (name: string) => within(screen.getByRole("group", { name: "Folders" })).getByRole("button", { name });
const names = () => screen.queryAllByTestId("file-tile").map((t) => within(t).getByTitle(/./).textContent);
const tile = (name: string) => screen.getByTitle(name).closest("[data-testid=file-tile]") as HTMLElement;
const selected = () => screen.queryAllByTestId("file-tile").filter((t) => t.dataset.selected).map((t) => within(t).getByTitle(/./).textContent);

async function openVault(host: Host) {
  render(
    <>
      <DocumentsVault />
      <Toaster />
    </>,
  );
  await waitFor(() => expect(host.fake.commands()).toContain("list_files_cmd"));
  await waitFor(() => expect(screen.queryByText("Loading documents...")).not.toBeInTheDocument());
}

beforeEach(() => {
  categoryFolderCache.clear();
  for (const level of ["log", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});

describe("formatFileSize and resolveStoredPath", () => {
  it.each([
    [0, "0 B"],
    [5, "5.0 B"],
    [512, "512 B"],
    [1536, "1.5 KB"],
    [10_240, "10 KB"],
    [10_239, "10.0 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [1024 ** 5 * 3, "3072 TB"],
  ])("%d bytes read %s", (bytes, text) => expect(formatFileSize(bytes)).toBe(text));

  it.each([
    ["uploads/documents/a.bin", "/data/dir/", "/data/dir/uploads/documents/a.bin"],
    ["\\uploads\\a.bin", "C:\\Users\\me\\Orvanel\\", "C:\\Users\\me\\Orvanel\\uploads\\a.bin"],
    ["C:\\x\\a.bin", "/data", "C:\\x\\a.bin"],
    ["/abs/a.bin", "/data", "/abs/a.bin"],
    ["\\\\server\\a.bin", "/data", "\\\\server\\a.bin"],
    ["uploads/a.bin", null, "uploads/a.bin"],
  ])("%s under %s is %s", (path, dir, out) => expect(resolveStoredPath(path, dir)).toBe(out));
});

describe("DocumentsVault", () => {
  it("opens on All Files with every file, folders sorted; an empty folder offers the upload", async () => {
    const host = installHost([["tax", null], ["Archive", null]], [["loose.pdf", null], ["return.pdf", "tax"]]);
    host.folders[0].category = "finance";
    await openVault(host);
    expect(categoryFolderCache.get("finance")).toBe(host.folders[0].id); // uploads from the forms find it
    const chips = [...document.querySelectorAll("button[aria-pressed]")];
    expect(chips.map((c) => c.textContent)).toEqual(["All Files", "Archive", "tax"]);
    expect(names()).toEqual(["return.pdf", "loose.pdf"]);
    expect(screen.getAllByText("1.5 KB")).toHaveLength(2);
    expect(host.fake.calls.find((c) => c.command === "list_files_cmd")?.args).toEqual({ folderId: null, limit: -1 });
    expect(screen.queryByRole("button", { name: "Show more" })).toBeNull();

    await userEvent.click(screen.getByRole("button", { name: "Archive" }));
    expect(await screen.findByText("No documents in this folder")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Upload Documents" })).toBeInTheDocument();
  });

  it("uploads picked files one after another into the selected folder; a refused file is shown and the rest go", async () => {
    const host = installHost([["tax", null]]);
    await openVault(host);
    await userEvent.click(screen.getByRole("button", { name: "tax" }));
    await screen.findByText("No documents in this folder");
    const picker = screen.getByTestId("vault-file-picker") as HTMLInputElement;
    await userEvent.upload(picker, [new File(["ab"], "a.txt"), new File(["cde"], "b.txt", { type: "text/plain" })]);
    await waitFor(() => expect(names()).toEqual(["b.txt", "a.txt"]));
    const uploads = host.fake.calls.filter((c) => c.command === "save_upload").map((c) => c.args.args);
    expect(uploads).toEqual([
      { fileBytes: [97, 98], fileName: "a.txt", kind: "document", mime: null, folderId: host.folders[0].id },
      { fileBytes: [99, 100, 101], fileName: "b.txt", kind: "document", mime: "text/plain", folderId: host.folders[0].id },
    ]);
    expect(picker.value).toBe("");

    // A file over the limit is refused before it is read, and a store error after it is the host's: each is
    // shown by name with its text, and the small files dropped with them are stored.
    const huge = new File(["x"], "huge.iso");
    Object.defineProperty(huge, "size", { value: MAX_UPLOAD_BYTES + 1 });
    const save = host.fake.handlers.save_upload;
    host.fake.handlers.save_upload = (a) => {
      if ((a.args as { fileName: string }).fileName === "full.txt") throw "No space left on device (os error 28)";
      return save(a);
    };
    const files = [huge, new File(["z"], "after.txt"), new File(["y"], "full.txt"), new File(["w"], "last.txt")];
    fireEvent.drop(screen.getByTestId("documents-vault"), { dataTransfer: { files } });
    expect(await screen.findByText(`"huge.iso" was not uploaded: ${FILE_TOO_LARGE}`)).toBeInTheDocument();
    expect(
      await screen.findByText('"full.txt" was not uploaded: No space left on device (os error 28)'),
    ).toBeInTheDocument();
    await waitFor(() => expect(names()).toEqual(["last.txt", "after.txt", "b.txt", "a.txt"]));
    expect(host.files.map((f) => f.original_name)).toEqual(["a.txt", "b.txt", "after.txt", "last.txt"]);
  });

  it("shows the newest 500 of a larger folder with the count, and the next 500 with each Show more", async () => {
    const many: [string, null][] = [...Array(1010)].map((_, i) => [`doc-${i}.pdf`, null]);
    const host = installHost([], many);
    await openVault(host);
    expect(names()).toHaveLength(500);
    expect(names()[0]).toBe("doc-1009.pdf");
    expect(screen.getByTestId("file-count")).toHaveTextContent("500 of 1,010");
    await userEvent.click(screen.getByRole("button", { name: "Show more" }));
    expect(screen.getByTestId("file-count")).toHaveTextContent("1,000 of 1,010");
    expect(document.activeElement).toBe(tile("doc-509.pdf")); // the first tile it added
    await userEvent.click(screen.getByRole("button", { name: "Show more" }));
    expect(names()).toHaveLength(1010);
    expect(names().at(-1)).toBe("doc-0.pdf");
    expect(screen.queryByTestId("file-count")).toBeNull();
    expect(screen.queryByRole("button", { name: "Show more" })).toBeNull();
    expect(host.fake.commands().filter((c) => c === "list_files_cmd")).toHaveLength(1);
  });

  it("takes tiles into the Tab order; Enter and Space select as clicks do, Shift+F10 and the menu key open the menu", async () => {
    const host = installHost([], [["c.pdf", null], ["b.pdf", null], ["a.pdf", null]]);
    await openVault(host);
    const tiles = screen.getAllByRole("option");
    expect(tiles.map((t) => t.getAttribute("tabindex"))).toEqual(["0", "0", "0"]);
    tile("a.pdf").focus();
    await userEvent.keyboard("{Enter}");
    expect(selected()).toEqual(["a.pdf"]);
    expect(tile("a.pdf")).toHaveAttribute("aria-selected", "true");
    await userEvent.tab();
    expect(document.activeElement).toBe(tile("b.pdf"));
    await userEvent.keyboard("{Control>} {/Control}");
    await userEvent.tab();
    await userEvent.keyboard("{Shift>}{Enter}{/Shift}");
    expect(selected()).toEqual(["a.pdf", "b.pdf", "c.pdf"]);
    await userEvent.keyboard("{Control>}{Enter}{/Control}");
    expect(selected()).toEqual(["a.pdf", "b.pdf"]);

    // The menu of the focused tile, its first item focused; the arrows walk it and Escape gives the focus back.
    await userEvent.keyboard("{Shift>}{F10}{/Shift}");
    const menu = screen.getByRole("menu");
    expect(selected()).toEqual(["c.pdf"]);
    expect(document.activeElement).toBe(within(menu).getByRole("menuitem", { name: "Share" }));
    await userEvent.keyboard("{ArrowUp}");
    expect(document.activeElement).toBe(within(menu).getByRole("menuitem", { name: "Delete" }));
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(tile("c.pdf"));

    fireEvent.keyDown(tile("b.pdf"), { key: "ContextMenu" });
    await userEvent.keyboard("{ArrowDown}{Enter}");
    expect(screen.getByRole("dialog", { name: "Move Document" })).toBeInTheDocument();
    expect(screen.getByText('Move "b.pdf" to a folder. Leave blank for "All Documents".')).toBeInTheDocument();
  });

  it("selects with plain, Ctrl and Shift clicks; right-click keeps a selection it falls in", async () => {
    const host = installHost([], [["c.pdf", null], ["b.pdf", null], ["a.pdf", null]]);
    await openVault(host);
    const click = (name: string, mods: object = {}) => fireEvent.click(tile(name), mods);
    click("a.pdf");
    expect(selected()).toEqual(["a.pdf"]);
    click("a.pdf"); // the only selected file: cleared
    expect(selected()).toEqual([]);
    click("a.pdf");
    click("b.pdf", { ctrlKey: true });
    click("c.pdf", { shiftKey: true });
    expect(selected()).toEqual(["a.pdf", "b.pdf", "c.pdf"]);
    click("c.pdf", { shiftKey: true }); // Shift keeps
    click("b.pdf", { ctrlKey: true }); // Ctrl toggles out
    expect(selected()).toEqual(["a.pdf", "c.pdf"]);
    expect(screen.getByRole("button", { name: "Delete (2)" })).toBeInTheDocument();

    fireEvent.contextMenu(tile("c.pdf"));
    expect(selected()).toEqual(["a.pdf", "c.pdf"]);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
    fireEvent.contextMenu(tile("b.pdf"));
    expect(selected()).toEqual(["b.pdf"]);
    expect(within(screen.getByRole("menu")).getAllByRole("menuitem").map((m) => m.textContent)).toEqual([
      "Share",
      "Move to Folder",
      "Download",
      "Delete",
    ]);

    // The menu's Delete goes at once, without asking.
    await userEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    await waitFor(() => expect(names()).toEqual(["a.pdf", "c.pdf"]));
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();

    // "Delete (n)" asks, then deletes every selected file in turn.
    fireEvent.contextMenu(screen.getByTestId("vault-area"));
    await userEvent.click(screen.getByRole("menuitem", { name: "Select All" }));
    await userEvent.click(screen.getByRole("button", { name: "Delete (2)" }));
    expect(
      screen.getByText("Are you sure you want to delete 2 selected documents? This action cannot be undone."),
    ).toBeInTheDocument();
    await userEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    expect(await screen.findByText("No documents in this folder")).toBeInTheDocument();
    expect(host.files).toEqual([]);
  });

  it("moves a file to the folder named exactly, else the one of that name in any case and spacing, or out of every folder", async () => {
    const host = installHost([["Taxes", null], ["taxes", null], ["Work", null]], [["w2.pdf", "Work"]]);
    await openVault(host);
    const id = (name: string) => host.folders.find((f) => f.name === name)!.id;
    const move = async (typed: string) => {
      fireEvent.contextMenu(tile("w2.pdf"));
      await userEvent.click(screen.getByRole("menuitem", { name: "Move to Folder" }));
      const dialog = screen.getByRole("dialog");
      expect(within(dialog).getByText('Move "w2.pdf" to a folder. Leave blank for "All Documents".')).toBeInTheDocument();
      const box = within(dialog).getByPlaceholderText("Folder name (or leave blank)");
      if (typed) await userEvent.type(box, typed);
      return dialog;
    };
    const picks = (dialog: HTMLElement) =>
      within(within(dialog).getByRole("group", { name: "Available folders:" })).getAllByRole("button").map((b) => b.textContent);
    const closed = () => waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());

    let dialog = await move("taxes");
    expect(picks(dialog)).toEqual(["taxes", "Taxes"]);
    await userEvent.keyboard("{Enter}");
    await closed();
    expect(host.files[0].folder_id).toBe(id("taxes"));

    // Two in other cases: the move waits for a pick, and the pick moves.
    dialog = await move("  TAXES ");
    expect(within(dialog).getByText('More than one folder is named "TAXES": pick one below.')).toBeInTheDocument();
    await userEvent.keyboard("{Enter}");
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    await userEvent.click(within(within(dialog).getByRole("group")).getByRole("button", { name: "Taxes" }));
    await closed();
    expect(host.files[0].folder_id).toBe(id("Taxes"));

    dialog = await move("  work ");
    await userEvent.keyboard("{Enter}");
    await closed();
    expect(host.files[0].folder_id).toBe(id("Work"));

    dialog = await move("Nowhere");
    expect(within(dialog).getByText('No folder is named "Nowhere".')).toBeInTheDocument();
    expect(within(dialog).getByRole("button", { name: "Move" })).toBeDisabled();
    await userEvent.keyboard("{Enter}");
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(host.fake.commands().filter((c) => c === "move_file_cmd")).toHaveLength(3);
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));

    await move("");
    expect(picks(screen.getByRole("dialog"))).toEqual(["taxes", "Taxes", "Work"]);
    await userEvent.keyboard("{Enter}");
    await waitFor(() => expect(host.files[0].folder_id).toBeNull());
  });

  it("shows a folder's sub-folders in its view, names what its deletion takes, and opens a chip's menu from the keyboard", async () => {
    const host = installHost(
      [["Legal 2026", null], ["Wills 遗嘱", "Legal 2026"], ["Old", "Wills 遗嘱"], ["Tax", null]],
      [["deed.pdf", "Legal 2026"], ["w1.pdf", "Wills 遗嘱"], ["w2.pdf", "Wills 遗嘱"], ["w3.pdf", "Wills 遗嘱"], ["w0.pdf", "Old"], ["t.pdf", "Tax"]],
    );
    await openVault(host);
    await userEvent.click(chip("Legal 2026"));
    await waitFor(() => expect(names()).toEqual(["deed.pdf"]));
    const inside = screen.getByRole("group", { name: "Sub-folders" });
    expect(within(inside).getAllByRole("button").map((b) => b.textContent)).toEqual(["Wills 遗嘱"]);

    // The chip's menu from the keyboard, as a right click opens it.
    chip("Legal 2026").focus();
    await userEvent.keyboard("{Shift>}{F10}{/Shift}");
    const menu = screen.getByRole("menu");
    expect(within(menu).getAllByRole("menuitem").map((m) => m.textContent)).toEqual(["New Subfolder", "Rename", "Delete"]);
    expect(document.activeElement).toBe(within(menu).getByRole("menuitem", { name: "New Subfolder" }));
    await userEvent.keyboard("{ArrowUp}{Enter}");
    const dialog = await screen.findByRole("dialog", { name: "Delete Folder" });
    expect(
      within(dialog).getByText(
        "Are you sure you want to delete Legal 2026, 2 sub-folders (Wills 遗嘱, Old) and 5 documents? This action cannot be undone.",
      ),
    ).toBeInTheDocument();
    await userEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));

    // A sub-folder shown in the view opens it, and its menu comes from the menu key too.
    await userEvent.click(within(screen.getByRole("group", { name: "Sub-folders" })).getByRole("button", { name: "Wills 遗嘱" }));
    await waitFor(() => expect(names()).toEqual(["w3.pdf", "w2.pdf", "w1.pdf"]));
    expect(chip("Wills 遗嘱")).toHaveAttribute("aria-pressed", "true");
    fireEvent.keyDown(within(screen.getByRole("group", { name: "Sub-folders" })).getByRole("button", { name: "Old" }), {
      key: "ContextMenu",
    });
    await userEvent.keyboard("{ArrowUp}{Enter}");
    expect(
      await screen.findByText("Are you sure you want to delete Old and 1 document? This action cannot be undone."),
    ).toBeInTheDocument();
    await userEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(host.folders.map((f) => f.name)).toEqual(["Legal 2026", "Wills 遗嘱", "Tax"]));
    expect(host.files.map((f) => f.original_name)).toEqual(["deed.pdf", "w1.pdf", "w2.pdf", "w3.pdf", "t.pdf"]);

    fireEvent.keyDown(chip("Tax"), { key: "ContextMenu" });
    await userEvent.keyboard("{ArrowUp}{Enter}");
    expect(
      await screen.findByText("Are you sure you want to delete Tax and 1 document? This action cannot be undone."),
    ).toBeInTheDocument();
  });

  it("creates a subfolder, renames it and deletes a folder together with the documents inside it", async () => {
    const host = installHost([["Family", null]], [["will.pdf", "Family"]]);
    await openVault(host);
    fireEvent.contextMenu(chip("Family"));
    await userEvent.click(screen.getByRole("menuitem", { name: "New Subfolder" }));
    const create = screen.getByRole("button", { name: "Create" });
    expect(create).toBeDisabled();
    await userEvent.type(screen.getByPlaceholderText("Folder name"), "  Kids  ");
    await userEvent.click(create);
    await waitFor(() => expect(chip("Kids")).toBeInTheDocument());
    expect(host.folders.find((f) => f.name === "Kids")?.parent_id).toBe(host.folders[0].id);
    expect(chip("Family")).toHaveAttribute("aria-pressed", "true");

    fireEvent.contextMenu(chip("Kids"));
    await userEvent.click(screen.getByRole("menuitem", { name: "Rename" }));
    const box = screen.getByPlaceholderText("Folder name");
    expect(box).toHaveValue("Kids");
    await userEvent.clear(box);
    await userEvent.type(box, "Children{Enter}");
    await waitFor(() => expect(chip("Children")).toBeInTheDocument());

    // A document in the subfolder too: Delete on "Family" removes both documents, then both folders.
    host.files.push({ ...host.files[0], id: "900", original_name: "school.pdf", folder_id: host.folders[1].id });
    // The forms' uploads forget the deleted folders, and only them.
    categoryFolderCache.set("relationships", host.folders[1].id);
    categoryFolderCache.set("legal", "elsewhere");
    fireEvent.contextMenu(chip("Family"));
    await userEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    await userEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(host.folders).toEqual([]);
    expect(host.files).toEqual([]);
    expect([...categoryFolderCache]).toEqual([["legal", "elsewhere"]]);
    expect(screen.getByRole("button", { name: "All Files" })).toHaveAttribute("aria-pressed", "true");
  });

  it("keeps the delete dialog open, and the folder, when the host refuses", async () => {
    const host = installHost([["Family", null]]);
    host.fake.handlers.delete_folder_cmd = () => {
      throw "Failed to delete folder: database is locked";
    };
    await openVault(host);
    fireEvent.contextMenu(chip("Family"));
    await userEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    await userEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(console.error).toHaveBeenCalledWith("deleteFolder failed", expect.anything()));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(within(screen.getByRole("dialog")).getByRole("alert")).toHaveTextContent(
      '"Family" was not deleted: Failed to delete folder: database is locked',
    );
    expect(screen.getByRole("button", { name: "Family", hidden: true })).toBeInTheDocument();
  });

  // Each change the host refuses says so with the host's words: in its dialog, which stays open with what was
  // typed, or in a toast for what has no dialog.
  const menuOf = async (target: HTMLElement, item: string) => {
    fireEvent.contextMenu(target);
    await userEvent.click(screen.getByRole("menuitem", { name: item }));
  };
  const inDialog = async (text: string, typed?: string) => {
    const dialog = screen.getByRole("dialog");
    expect(await within(dialog).findByRole("alert")).toHaveTextContent(text);
    if (typed !== undefined) expect(within(dialog).getByRole("textbox")).toHaveValue(typed);
  };
  it.each<[string, string, string, () => Promise<void>, (words: string) => Promise<unknown>]>([
    [
      "a new folder",
      "create_folder_cmd",
      "database or disk is full",
      async () => {
        await menuOf(chip("Family"), "New Subfolder");
        await userEvent.type(screen.getByPlaceholderText("Folder name"), " Kids {Enter}");
      },
      (words) => inDialog(`"Kids" was not created: ${words}`, " Kids "),
    ],
    [
      "a renamed folder",
      "rename_folder_cmd",
      "Query returned no rows",
      async () => {
        await menuOf(chip("Family"), "Rename");
        await userEvent.type(screen.getByPlaceholderText("Folder name"), " 2026");
        await userEvent.click(screen.getByRole("button", { name: "Rename" }));
      },
      (words) => inDialog(`"Family" was not renamed: ${words}`, "Family 2026"),
    ],
    [
      "a moved document",
      "move_file_cmd",
      "FOREIGN KEY constraint failed",
      async () => {
        await menuOf(tile("will.pdf"), "Move to Folder");
        await userEvent.type(screen.getByPlaceholderText("Folder name (or leave blank)"), "Tax{Enter}");
      },
      (words) => inDialog(`"will.pdf" was not moved: ${words}`, "Tax"),
    ],
    [
      "documents deleted from the selection",
      "delete_file_cmd",
      "attempt to write a readonly database",
      async () => {
        fireEvent.click(tile("will.pdf"));
        await userEvent.click(screen.getByRole("button", { name: "Delete (1)" }));
        await userEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
      },
      (words) => inDialog(`"will.pdf" was not deleted: ${words}`),
    ],
    [
      "a document deleted from its menu",
      "delete_file_cmd",
      "disk I/O error",
      () => menuOf(tile("will.pdf"), "Delete"),
      (words) => screen.findByText(`"will.pdf" was not deleted: ${words}`),
    ],
    [
      "a folder whose documents cannot be counted for the question",
      "list_files_cmd",
      "unable to open database file",
      () => menuOf(chip("Family"), "Delete"),
      async (words) => {
        expect(await screen.findByText(`"Family" was not deleted: ${words}`)).toBeInTheDocument();
        expect(screen.queryByRole("dialog")).toBeNull();
      },
    ],
    [
      "the folders",
      "list_folders_cmd",
      "database is locked",
      () => userEvent.click(chip("Tax")),
      (words) => screen.findByText(`The folders could not be listed: ${words}`),
    ],
  ])("says so when the host refuses %s (%s)", async (_what, command, words, act, shows) => {
    const host = installHost([["Family", null], ["Tax", null]], [["will.pdf", "Family"]]);
    await openVault(host);
    host.fake.handlers[command] = () => {
      throw words;
    };
    await act();
    await shows(words);
  });

  it("says when the files cannot be listed, never that the folder is empty, and lists them again on asking", async () => {
    const host = installHost([["Family", null]], [["will.pdf", "Family"], ["loose.pdf", null]]);
    const listFiles = host.fake.handlers.list_files_cmd;
    host.fake.handlers.list_files_cmd = () => {
      throw "unable to open database file";
    };
    await openVault(host);
    expect(screen.getByRole("alert")).toHaveTextContent("The documents could not be listed: unable to open database file");
    expect(screen.queryByText("No documents in this folder")).toBeNull();
    host.fake.handlers.list_files_cmd = listFiles;
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(names()).toEqual(["loose.pdf", "will.pdf"]));

    // Another folder's listing failing shows none of the files of the folder before.
    host.fake.handlers.list_files_cmd = () => {
      throw "database is locked";
    };
    await userEvent.click(chip("Family"));
    expect(await screen.findByText("The documents could not be listed: database is locked")).toBeInTheDocument();
    expect(names()).toEqual([]);
  });

  it("says it is loading from the first moment, and on a folder change, until the host has listed the files", async () => {
    const host = installHost([["tax", null]], [["loose.pdf", null]]);
    const gate = () => {
      let open!: () => void;
      const opened = new Promise<void>((r) => (open = r));
      return { open, opened };
    };
    const folders = gate();
    const listFolders = host.fake.handlers.list_folders_cmd;
    host.fake.handlers.list_folders_cmd = async (a) => (await folders.opened, listFolders(a));
    render(<DocumentsVault />);
    expect(screen.getByText("Loading documents...")).toBeInTheDocument();
    await waitFor(() => expect(host.fake.commands()).toContain("list_folders_cmd"));
    expect(screen.queryByText("No documents in this folder")).toBeNull();
    folders.open();
    expect(await screen.findByTitle("loose.pdf")).toBeInTheDocument();

    const files = gate();
    const listFiles = host.fake.handlers.list_files_cmd;
    host.fake.handlers.list_files_cmd = async (a) => (await files.opened, listFiles(a));
    await userEvent.click(screen.getByRole("button", { name: "tax" }));
    expect(screen.queryByTitle("loose.pdf")).toBeNull();
    expect(screen.getByText("Loading documents...")).toBeInTheDocument();
    files.open();
    expect(await screen.findByText("No documents in this folder")).toBeInTheDocument();
  });

  it("gives each kind its icon and tint: PDF and Word differ, spreadsheets the generic icon on green", async () => {
    const host = installHost([], [["a.PDF", null], ["b.docx", null], ["c.doc", null], ["d.xlsx", null], ["e.xls", null], ["f.txt", null], ["g", null]]);
    await openVault(host);
    const look = (name: string) => {
      const icon = within(tile(name)).getByTestId("tile-icon");
      return [icon.className.match(/bg-\w+-\d+/)![0], icon.querySelector("svg")!.getAttribute("class")!.split(" ")[1]];
    };
    expect(["a.PDF", "b.docx", "c.doc", "d.xlsx", "e.xls", "f.txt", "g"].map(look)).toEqual([
      ["bg-red-50", "lucide-file-text"],
      ["bg-blue-50", "lucide-file-type"],
      ["bg-blue-50", "lucide-file-type"],
      ["bg-green-50", "lucide-file"],
      ["bg-green-50", "lucide-file"],
      ["bg-gray-100", "lucide-file"],
      ["bg-gray-100", "lucide-file"],
    ]);
  });

  it("shows an image whose picture fails as its icon on light grey; Share and Download only toast", async () => {
    const host = installHost([], [["scan.PNG", null]]);
    await openVault(host);
    const img = screen.getByRole("img", { name: "scan.PNG" });
    expect(img).toHaveAttribute("src", `/data/orvanel/${host.files[0].stored_path}`);
    fireEvent.error(img);
    expect(screen.queryByRole("img", { name: "scan.PNG" })).not.toBeInTheDocument();
    expect(screen.getByTestId("tile-icon")).toHaveClass("bg-gray-100");

    fireEvent.contextMenu(tile("scan.PNG"), { clientX: 10, clientY: 20 });
    await userEvent.click(screen.getByRole("menuitem", { name: "Download" }));
    expect(await screen.findByText('Download "scan.PNG" (coming soon)')).toBeInTheDocument();

    fireEvent.contextMenu(tile("scan.PNG"), { clientX: 10, clientY: 20 });
    await userEvent.click(screen.getByRole("menuitem", { name: "Share" }));
    const popup = screen.getByRole("dialog", { name: "Share" });
    expect(popup).toHaveStyle({ left: "210px", top: "20px" });
    await userEvent.type(within(popup).getByPlaceholderText("Search users"), " zzz ");
    expect(within(popup).getByText("No matches.")).toBeInTheDocument();
    await userEvent.clear(within(popup).getByPlaceholderText("Search users"));
    await userEvent.type(within(popup).getByPlaceholderText("Search users"), "BOB");
    await userEvent.click(within(popup).getByRole("button", { name: "bob@example.com" }));
    await userEvent.click(within(popup).getByRole("button", { name: "Share" }));
    expect(await screen.findByText('Share "scan.PNG" (coming soon)')).toBeInTheDocument();
    expect(screen.queryByRole("dialog", { name: "Share" })).not.toBeInTheDocument();
    expect(host.fake.commands().every((c) => !c.includes("share"))).toBe(true);
  });
});
