// The Documents tab: the host's encrypted uploads as a grid of tiles, sorted into folders. Everything shown
// comes from the host's commands; failures go to the console only.
import { FileIcon, FileSpreadsheetIcon, FileTextIcon, FolderPlusIcon, Trash2Icon, UploadIcon } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type DragEvent, type MouseEvent, type ReactNode } from "react";
import { Button } from "@/components/ui/button";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { toast } from "@/components/ui/sonner";
import {
  createFolder,
  deleteFile,
  deleteFolder,
  getDataDir,
  listFiles,
  listFolders,
  moveFile,
  renameFolder,
  saveUpload,
  type FileRecord,
  type FolderRecord,
} from "@/lib/bridge";
import { cn } from "@/lib/utils";
import { primeCategoryFolderCache } from "../profile/uploads";
import { UploadProgressText, useUploadProgress } from "./upload-progress";
import { formatFileSize, iconKindOf, isImageFile, resolveStoredPath, type FileIconKind } from "./files";

export const FILE_LIST_LIMIT = 500;

/** Example recipients of the file share popup, which stores and sends nothing. */
export const EXAMPLE_SHARE_USERS = [
  "alice@example.com",
  "bob@example.com",
  "carol@example.com",
  "dave@example.com",
  "erin@example.com",
];

type Id = FolderRecord["id"];

type MenuTarget = { kind: "area" } | { kind: "folder"; folder: FolderRecord } | { kind: "file"; file: FileRecord };

interface MenuState {
  x: number;
  y: number;
  target: MenuTarget;
}

interface SharePopupState {
  x: number;
  y: number;
  file: FileRecord;
  search: string;
  chosen: string[];
}

/** Runs a host call; a failure is logged under `what` and answers false. */
async function attempt(what: string, call: () => Promise<unknown>): Promise<boolean> {
  try {
    await call();
    return true;
  } catch (e) {
    console.error(`${what} failed`, e);
    return false;
  }
}

const byName = (a: FolderRecord, b: FolderRecord) => a.name.localeCompare(b.name);

const TINTS: Record<FileIconKind, string> = {
  pdf: "bg-red-50 text-red-600",
  word: "bg-blue-50 text-blue-600",
  sheet: "bg-green-50 text-green-600",
  generic: "bg-gray-100 text-gray-500",
};

function KindIcon({ kind }: { kind: FileIconKind }) {
  const props = { className: "size-10", "data-icon": kind } as const;
  if (kind === "pdf") return <FileTextIcon {...props} />;
  if (kind === "word") return <FileTextIcon {...props} />;
  return kind === "sheet" ? <FileSpreadsheetIcon {...props} /> : <FileIcon {...props} />;
}

function TilePicture({ file, dataDir }: { file: FileRecord; dataDir: string | null }) {
  const [failed, setFailed] = useState(false);
  const kind = iconKindOf(file.original_name);
  if (isImageFile(file) && !failed) {
    // The shell serves no local files, so the absolute path is the picture's address as it stands.
    return (
      <img
        src={resolveStoredPath(file.stored_path, dataDir)}
        alt={file.original_name}
        className="size-full object-cover"
        onError={() => {
          console.warn("Image preview failed", file.id);
          setFailed(true);
        }}
      />
    );
  }
  return (
    <div
      data-testid="tile-icon"
      className={cn("flex size-full items-center justify-center", failed ? "bg-gray-100 text-gray-500" : TINTS[kind])}
    >
      <KindIcon kind={kind} />
    </div>
  );
}

function MenuItem({ children, onSelect, destructive }: { children: ReactNode; onSelect(): void; destructive?: boolean }) {
  return (
    <button
      type="button"
      role="menuitem"
      className={cn("block w-full px-3 py-1.5 text-left text-sm hover:bg-accent", destructive && "text-destructive")}
      onClick={onSelect}
    >
      {children}
    </button>
  );
}

function NameDialog(props: {
  open: boolean;
  onOpenChange(open: boolean): void;
  title: string;
  description: string;
  placeholder: string;
  action: string;
  value: string;
  onValueChange(v: string): void;
  onSubmit(): void;
  /** When false the action runs also for an empty name. */
  needsName?: boolean;
  children?: ReactNode;
}) {
  const needsName = props.needsName ?? true;
  const disabled = needsName && props.value.trim() === "";
  return (
    <Dialog open={props.open} onOpenChange={props.onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{props.title}</DialogTitle>
          <DialogDescription>{props.description}</DialogDescription>
        </DialogHeader>
        <Input
          autoFocus
          placeholder={props.placeholder}
          value={props.value}
          onChange={(e) => props.onValueChange(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !disabled) props.onSubmit();
          }}
        />
        {props.children}
        <DialogFooter>
          <Button variant="outline" onClick={() => props.onOpenChange(false)}>
            Cancel
          </Button>
          <Button disabled={disabled} onClick={props.onSubmit}>
            {props.action}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export function DocumentsVault() {
  const [folders, setFolders] = useState<FolderRecord[]>([]);
  const [files, setFiles] = useState<FileRecord[]>([]);
  const [selectedFolder, setSelectedFolder] = useState<Id | null>(null);
  const [selectedFiles, setSelectedFiles] = useState<Set<FileRecord["id"]>>(new Set());
  const [loading, setLoading] = useState(false);
  const [dataDir, setDataDir] = useState<string | null>(null);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [sharePopup, setSharePopup] = useState<SharePopupState | null>(null);
  const [createOpen, setCreateOpen] = useState(false);
  const [createParent, setCreateParent] = useState<Id | null>(null);
  const [createName, setCreateName] = useState("");
  const [renameOpen, setRenameOpen] = useState(false);
  const [renameName, setRenameName] = useState("");
  const [deleteFolderOpen, setDeleteFolderOpen] = useState(false);
  const [deleteFilesOpen, setDeleteFilesOpen] = useState(false);
  const [moveFileTarget, setMoveFileTarget] = useState<FileRecord | null>(null);
  const [moveName, setMoveName] = useState("");
  const picker = useRef<HTMLInputElement>(null);
  const uploadProgress = useUploadProgress();

  const loadFolders = useCallback(async () => {
    try {
      const list = [...(await listFolders())].sort(byName);
      setFolders(list);
      if (list.length === 0) setSelectedFolder(null);
    } catch (e) {
      console.error("listFolders failed", e);
    }
  }, []);

  const loadFiles = useCallback(async (folderId: Id | null) => {
    setLoading(true);
    try {
      setFiles(await listFiles(folderId, FILE_LIST_LIMIT));
    } catch (e) {
      console.error("listFiles failed", e);
    } finally {
      setLoading(false);
    }
  }, []);

  const refresh = useCallback(
    (folderId: Id | null) => Promise.all([loadFolders(), loadFiles(folderId)]),
    [loadFolders, loadFiles],
  );

  useEffect(() => {
    void getDataDir().then(setDataDir);
  }, []);

  // Every change of folder (the first one included) starts afresh with that folder's files. The category
  // folders are learnt first, so that uploads from the profile forms find them.
  useEffect(() => {
    setSelectedFiles(new Set());
    void (async () => {
      await attempt("primeCategoryFolderCache", primeCategoryFolderCache);
      await refresh(selectedFolder);
    })();
  }, [selectedFolder, refresh]);

  const closeMenus = useCallback(() => {
    setMenu(null);
    setSharePopup(null);
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") closeMenus();
    };
    window.addEventListener("click", closeMenus);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("click", closeMenus);
      window.removeEventListener("keydown", onKey);
    };
  }, [closeMenus]);

  const unselect = (id: FileRecord["id"]) =>
    setSelectedFiles((s) => {
      const next = new Set(s);
      next.delete(id);
      return next;
    });

  const upload = async (picked: File[]) => {
    for (const file of picked) {
      try {
        await uploadProgress.track(file, (onTaken) => saveUpload(file, "document", selectedFolder, onTaken));
      } catch (e) {
        // The rest of this pick is dropped; the list stays as it was.
        console.error("saveUpload failed", file.name, e);
        return;
      }
    }
    await loadFiles(selectedFolder);
  };

  const openPicker = () => picker.current?.click();

  const openCreate = (parent: Id | null) => {
    setCreateParent(parent);
    setCreateName("");
    setCreateOpen(true);
  };

  const submitCreate = async () => {
    const name = createName.trim();
    if (name === "") return;
    if (!(await attempt("createFolder", () => createFolder(name, createParent)))) return;
    await refresh(createParent);
    if (createParent !== selectedFolder) setSelectedFolder(createParent);
    setCreateOpen(false);
  };

  const openRename = () => {
    const folder = folders.find((f) => f.id === selectedFolder);
    if (!folder) return;
    setRenameName(folder.name);
    setRenameOpen(true);
  };

  const submitRename = async () => {
    const name = renameName.trim();
    if (name === "" || selectedFolder === null) return;
    if (!(await attempt("renameFolder", () => renameFolder(selectedFolder, name)))) return;
    await refresh(selectedFolder);
    setRenameOpen(false);
  };

  // The dialog promises the folder "and all documents inside it": the host keeps folders that hold files,
  // so the documents of the folder and of its subfolders go first.
  const submitDeleteFolder = async () => {
    if (selectedFolder === null) return;
    const doomed = new Set<Id>([selectedFolder]);
    for (let grew = true; grew; ) {
      grew = false;
      for (const f of folders) {
        if (f.parent_id !== null && doomed.has(f.parent_id) && !doomed.has(f.id)) {
          doomed.add(f.id);
          grew = true;
        }
      }
    }
    const removed = await attempt("deleteFolder", async () => {
      for (const folderId of doomed) {
        for (;;) {
          const inside = await listFiles(folderId, FILE_LIST_LIMIT);
          if (inside.length === 0) break;
          for (const f of inside) await deleteFile(f.id);
        }
      }
      await deleteFolder(selectedFolder);
    });
    if (!removed) return;
    setDeleteFolderOpen(false);
    setSelectedFolder(null); // refreshes with "All Files"
  };

  const submitDeleteFiles = async () => {
    const removed = await attempt("deleteFile", async () => {
      for (const id of selectedFiles) await deleteFile(id);
    });
    if (!removed) {
      // The files deleted before the failure are gone; show the list as it now is.
      await loadFiles(selectedFolder);
      return;
    }
    setSelectedFiles(new Set());
    await loadFiles(selectedFolder);
    setDeleteFilesOpen(false);
  };

  const deleteOne = async (file: FileRecord) => {
    closeMenus();
    if (!(await attempt("deleteFile", () => deleteFile(file.id)))) return;
    unselect(file.id);
    await loadFiles(selectedFolder);
  };

  const submitMove = async () => {
    const file = moveFileTarget;
    if (!file) return;
    const wanted = moveName.trim();
    let target: Id | null = null;
    if (wanted !== "") {
      const found = folders.find((f) => f.name.toLowerCase() === wanted.toLowerCase());
      if (!found) return;
      target = found.id;
    }
    if (!(await attempt("moveFile", () => moveFile(file.id, target)))) return;
    unselect(file.id);
    await refresh(selectedFolder);
    setMoveFileTarget(null);
  };

  const clickTile = (e: MouseEvent, file: FileRecord) => {
    setSelectedFiles((s) => {
      if (e.ctrlKey || e.metaKey) {
        const next = new Set(s);
        if (next.has(file.id)) next.delete(file.id);
        else next.add(file.id);
        return next;
      }
      if (e.shiftKey) return new Set([...s, file.id]);
      if (s.size === 1 && s.has(file.id)) return new Set();
      return new Set([file.id]);
    });
  };

  const openMenu = (e: MouseEvent, target: MenuTarget) => {
    e.preventDefault();
    e.stopPropagation();
    setSharePopup(null);
    if (target.kind === "folder") setSelectedFolder(target.folder.id);
    if (target.kind === "file" && !selectedFiles.has(target.file.id)) setSelectedFiles(new Set([target.file.id]));
    setMenu({ x: e.clientX, y: e.clientY, target });
  };

  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    const dropped = Array.from(e.dataTransfer?.files ?? []);
    if (dropped.length > 0) void upload(dropped);
  };

  const menuItems = (target: MenuTarget): ReactNode => {
    const run = (fn: () => void) => () => {
      setMenu(null);
      fn();
    };
    if (target.kind === "area") {
      return (
        <>
          <MenuItem onSelect={run(openPicker)}>New File</MenuItem>
          <MenuItem onSelect={run(() => openCreate(selectedFolder))}>New Folder</MenuItem>
          <MenuItem onSelect={run(() => setSelectedFiles(new Set(files.map((f) => f.id))))}>Select All</MenuItem>
        </>
      );
    }
    if (target.kind === "folder") {
      return (
        <>
          <MenuItem onSelect={run(() => openCreate(target.folder.id))}>New Subfolder</MenuItem>
          <MenuItem onSelect={run(openRename)}>Rename</MenuItem>
          <MenuItem destructive onSelect={run(() => setDeleteFolderOpen(true))}>
            Delete
          </MenuItem>
        </>
      );
    }
    const file = target.file;
    return (
      <>
        <MenuItem
          onSelect={run(() =>
            setSharePopup({ x: (menu?.x ?? 0) + 200, y: menu?.y ?? 0, file, search: "", chosen: [] }),
          )}
        >
          Share
        </MenuItem>
        <MenuItem
          onSelect={run(() => {
            setMoveName("");
            setMoveFileTarget(file);
          })}
        >
          Move to Folder
        </MenuItem>
        <MenuItem onSelect={run(() => toast.info(`Download "${file.original_name}" (coming soon)`))}>Download</MenuItem>
        <MenuItem destructive onSelect={() => void deleteOne(file)}>
          Delete
        </MenuItem>
      </>
    );
  };

  const shareMatches = sharePopup
    ? EXAMPLE_SHARE_USERS.filter((u) => u.includes(sharePopup.search.trim().toLowerCase()))
    : [];

  return (
    <div
      className="flex h-full flex-col gap-4"
      onDragOver={(e) => e.preventDefault()}
      onDrop={onDrop}
      data-testid="documents-vault"
    >
      <div className="flex items-start justify-between gap-4">
        <div className="flex flex-col gap-3">
          <h1 className="text-2xl font-semibold">Documents</h1>
          <div className="flex flex-wrap gap-2">
            <FolderChip selected={selectedFolder === null} onClick={() => setSelectedFolder(null)}>
              All Files
            </FolderChip>
            {folders.map((f) => (
              <FolderChip
                key={f.id}
                selected={selectedFolder === f.id}
                onClick={() => setSelectedFolder(f.id)}
                onContextMenu={(e) => openMenu(e, { kind: "folder", folder: f })}
              >
                {f.name}
              </FolderChip>
            ))}
          </div>
        </div>
        <div className="flex gap-2">
          <Button variant="outline" onClick={() => openCreate(selectedFolder)}>
            <FolderPlusIcon />
            New Folder
          </Button>
          <UploadProgressText text={uploadProgress.text} />
          <Button onClick={openPicker}>
            <UploadIcon />
            Upload
          </Button>
          {selectedFiles.size > 0 && (
            <Button variant="destructive" onClick={() => setDeleteFilesOpen(true)}>
              <Trash2Icon />
              Delete ({selectedFiles.size})
            </Button>
          )}
        </div>
      </div>
      <input
        ref={picker}
        type="file"
        multiple
        hidden
        data-testid="vault-file-picker"
        onChange={(e) => {
          const picked = Array.from(e.target.files ?? []);
          e.target.value = "";
          if (picked.length > 0) void upload(picked);
        }}
      />
      <div
        className="min-h-64 flex-1"
        data-testid="vault-area"
        onContextMenu={(e) => openMenu(e, { kind: "area" })}
      >
        {loading ? (
          <p className="text-sm text-muted-foreground">Loading documents...</p>
        ) : files.length === 0 ? (
          <div className="flex flex-col items-center gap-3 py-16 text-muted-foreground">
            <p>No documents in this folder</p>
            <Button variant="outline" onClick={openPicker}>
              Upload Documents
            </Button>
          </div>
        ) : (
          <div className="grid grid-cols-6 gap-4">
            {files.map((file) => (
              <div
                key={file.id}
                data-testid="file-tile"
                data-selected={selectedFiles.has(file.id) || undefined}
                className="flex cursor-pointer flex-col gap-1"
                onClick={(e) => clickTile(e, file)}
                onContextMenu={(e) => openMenu(e, { kind: "file", file })}
              >
                <div
                  className={cn(
                    "aspect-square overflow-hidden border-2",
                    selectedFiles.has(file.id) ? "border-blue-500" : "border-border",
                  )}
                >
                  <TilePicture file={file} dataDir={dataDir} />
                </div>
                <span className="truncate text-sm" title={file.original_name}>
                  {file.original_name}
                </span>
                <span className="text-xs text-muted-foreground">{formatFileSize(file.size)}</span>
              </div>
            ))}
          </div>
        )}
      </div>

      {menu && (
        <div
          role="menu"
          className="fixed z-50 min-w-40 border bg-popover py-1 shadow-md"
          style={{ left: menu.x, top: menu.y }}
          onClick={(e) => e.stopPropagation()}
        >
          {menuItems(menu.target)}
        </div>
      )}

      {sharePopup && (
        <div
          role="dialog"
          aria-label="Share"
          className="fixed z-50 flex w-64 flex-col gap-2 border bg-popover p-3 shadow-md"
          style={{ left: sharePopup.x, top: sharePopup.y }}
          onClick={(e) => e.stopPropagation()}
        >
          <h2 className="font-semibold">Share</h2>
          <p className="truncate text-sm text-muted-foreground">{sharePopup.file.original_name}</p>
          <Input
            placeholder="Search users"
            value={sharePopup.search}
            onChange={(e) => setSharePopup({ ...sharePopup, search: e.target.value })}
          />
          <div className="flex flex-col">
            {shareMatches.length === 0 ? (
              <p className="text-sm text-muted-foreground">No matches.</p>
            ) : (
              shareMatches.map((u) => {
                const on = sharePopup.chosen.includes(u);
                return (
                  <button
                    key={u}
                    type="button"
                    aria-pressed={on}
                    className={cn("px-2 py-1 text-left text-sm hover:bg-accent", on && "bg-accent font-medium")}
                    onClick={() =>
                      setSharePopup({
                        ...sharePopup,
                        chosen: on ? sharePopup.chosen.filter((c) => c !== u) : [...sharePopup.chosen, u],
                      })
                    }
                  >
                    {u}
                  </button>
                );
              })
            )}
          </div>
          <div className="flex justify-end gap-2">
            <Button size="sm" variant="outline" onClick={() => setSharePopup(null)}>
              Cancel
            </Button>
            <Button
              size="sm"
              onClick={() => {
                const who = sharePopup.chosen.length > 0 ? sharePopup.chosen.join(", ") : "(no recipients selected)";
                toast.success(`Shared "${sharePopup.file.original_name}" with ${who}`);
                setSharePopup(null);
              }}
            >
              Share
            </Button>
          </div>
        </div>
      )}

      <NameDialog
        open={createOpen}
        onOpenChange={setCreateOpen}
        title="Create New Folder"
        description="Enter a name for your new folder."
        placeholder="Folder name"
        action="Create"
        value={createName}
        onValueChange={setCreateName}
        onSubmit={() => void submitCreate()}
      />
      <NameDialog
        open={renameOpen}
        onOpenChange={setRenameOpen}
        title="Rename Folder"
        description="Enter a new name for this folder."
        placeholder="Folder name"
        action="Rename"
        value={renameName}
        onValueChange={setRenameName}
        onSubmit={() => void submitRename()}
      />
      <NameDialog
        open={moveFileTarget !== null}
        onOpenChange={(open) => !open && setMoveFileTarget(null)}
        title="Move Document"
        description={`Move "${moveFileTarget?.original_name ?? ""}" to a folder. Leave blank for "All Documents".`}
        placeholder="Folder name (or leave blank)"
        action="Move"
        value={moveName}
        onValueChange={setMoveName}
        onSubmit={() => void submitMove()}
        needsName={false}
      >
        {folders.length > 0 && (
          <p className="text-sm text-muted-foreground">
            Available folders: {folders.map((f) => f.name).join(", ")}
          </p>
        )}
      </NameDialog>
      <ConfirmDialog
        open={deleteFolderOpen}
        onOpenChange={setDeleteFolderOpen}
        title="Delete Folder"
        description="Are you sure you want to delete this folder and all documents inside it? This action cannot be undone."
        onConfirm={() => void submitDeleteFolder()}
      />
      <ConfirmDialog
        open={deleteFilesOpen}
        onOpenChange={setDeleteFilesOpen}
        title="Delete Documents"
        description={`Are you sure you want to delete ${selectedFiles.size} selected document${
          selectedFiles.size === 1 ? "" : "s"
        }? This action cannot be undone.`}
        onConfirm={() => void submitDeleteFiles()}
      />
    </div>
  );
}

function FolderChip(props: {
  selected: boolean;
  children: ReactNode;
  onClick(): void;
  onContextMenu?(e: MouseEvent): void;
}) {
  return (
    <button
      type="button"
      aria-pressed={props.selected}
      className={cn(
        "border px-3 py-1 text-sm",
        props.selected ? "border-primary bg-primary text-primary-foreground" : "bg-background hover:bg-accent",
      )}
      onClick={props.onClick}
      onContextMenu={props.onContextMenu}
    >
      {props.children}
    </button>
  );
}

function ConfirmDialog(props: {
  open: boolean;
  onOpenChange(open: boolean): void;
  title: string;
  description: string;
  onConfirm(): void;
}) {
  return (
    <Dialog open={props.open} onOpenChange={props.onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{props.title}</DialogTitle>
          <DialogDescription>{props.description}</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" onClick={() => props.onOpenChange(false)}>
            Cancel
          </Button>
          <Button variant="destructive" onClick={props.onConfirm}>
            Delete
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export default DocumentsVault;
