// The Documents tab: the host's encrypted uploads as a grid of tiles, sorted into folders. The data and its
// changes live in `useVault`; this view holds only what is open: the menus and the dialogs.
import { useCallback, useEffect, useRef, useState, type DragEvent, type ReactNode } from "react";
import { toast } from "@/components/ui/sonner";
import type { FileRecord, FolderRecord } from "@/lib/bridge";
import { ConfirmDialog, NameDialog } from "./vault-dialogs";
import { VaultHeader } from "./vault-header";
import { ContextMenu, MenuItem, SharePopup, pointerOpening, type MenuOpening, type Point } from "./vault-menus";
import { FileArea } from "./vault-tiles";
import { useVault, type FolderId } from "./use-vault";


type MenuTarget = { kind: "area" } | { kind: "folder"; folder: FolderRecord } | { kind: "file"; file: FileRecord };

interface MenuState extends Point {
  target: MenuTarget;
}

interface SharePopupState extends Point {
  file: FileRecord;
}

export function DocumentsVault() {
  const vault = useVault();
  const { folders, selectedFolder, selectedFiles } = vault;
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [sharePopup, setSharePopup] = useState<SharePopupState | null>(null);
  const [createOpen, setCreateOpen] = useState(false);
  const [createParent, setCreateParent] = useState<FolderId | null>(null);
  const [createName, setCreateName] = useState("");
  const [renameOpen, setRenameOpen] = useState(false);
  const [renameName, setRenameName] = useState("");
  const [deleteFolderOpen, setDeleteFolderOpen] = useState(false);
  const [deleteFilesOpen, setDeleteFilesOpen] = useState(false);
  const [moveFileTarget, setMoveFileTarget] = useState<FileRecord | null>(null);
  const [moveName, setMoveName] = useState("");
  const picker = useRef<HTMLInputElement>(null);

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

  const openPicker = () => picker.current?.click();

  const openCreate = (parent: FolderId | null) => {
    setCreateParent(parent);
    setCreateName("");
    setCreateOpen(true);
  };

  const submitCreate = async () => {
    const name = createName.trim();
    if (name === "") return;
    if (await vault.addFolder(name, createParent)) setCreateOpen(false);
  };

  const openRename = () => {
    const folder = folders.find((f) => f.id === selectedFolder);
    if (!folder) return;
    setRenameName(folder.name);
    setRenameOpen(true);
  };

  const submitRename = async () => {
    const name = renameName.trim();
    if (name === "") return;
    if (await vault.renameSelectedFolder(name)) setRenameOpen(false);
  };

  const submitDeleteFolder = async () => {
    if (await vault.deleteSelectedFolder()) setDeleteFolderOpen(false);
  };

  const submitDeleteFiles = async () => {
    if (await vault.deleteSelectedFiles()) setDeleteFilesOpen(false);
  };

  const submitMove = async () => {
    if (moveFileTarget && (await vault.moveToNamedFolder(moveFileTarget, moveName.trim()))) setMoveFileTarget(null);
  };

  const openMenu = (at: MenuOpening, target: MenuTarget) => {
    at.event.preventDefault();
    at.event.stopPropagation();
    setSharePopup(null);
    if (target.kind === "folder") vault.selectFolder(target.folder.id);
    if (target.kind === "file") vault.includeFile(target.file);
    setMenu({ x: at.x, y: at.y, target });
  };


  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    const dropped = Array.from(e.dataTransfer?.files ?? []);
    if (dropped.length > 0) void vault.upload(dropped);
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
          <MenuItem onSelect={run(vault.selectAll)}>Select All</MenuItem>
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
        <MenuItem onSelect={run(() => setSharePopup({ x: (menu?.x ?? 0) + 200, y: menu?.y ?? 0, file }))}>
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
        <MenuItem
          destructive
          onSelect={() => {
            closeMenus();
            void vault.deleteOne(file);
          }}
        >
          Delete
        </MenuItem>
      </>
    );
  };

  return (
    <div
      className="flex h-full flex-col gap-4"
      onDragOver={(e) => e.preventDefault()}
      onDrop={onDrop}
      data-testid="documents-vault"
    >
      <VaultHeader
        folders={folders}
        selectedFolder={selectedFolder}
        selectedCount={selectedFiles.size}
        onSelectFolder={vault.selectFolder}
        onFolderMenu={(e, folder) => openMenu(pointerOpening(e), { kind: "folder", folder })}
        onNewFolder={() => openCreate(selectedFolder)}
        onUpload={openPicker}
        onDeleteSelected={() => setDeleteFilesOpen(true)}
        uploading={vault.uploading}
      />
      <input
        ref={picker}
        type="file"
        multiple
        hidden
        data-testid="vault-file-picker"
        onChange={(e) => {
          const picked = Array.from(e.target.files ?? []);
          e.target.value = "";
          if (picked.length > 0) void vault.upload(picked);
        }}
      />
      <div
        className="min-h-64 flex-1"
        data-testid="vault-area"
        onContextMenu={(e) => openMenu(pointerOpening(e), { kind: "area" })}
      >
        <FileArea
          loading={vault.loading}
          files={vault.files}
          total={vault.totalFiles}
          selected={selectedFiles}
          dataDir={vault.dataDir}
          onUpload={openPicker}
          onShowMore={vault.showMore}
          onClickFile={vault.clickFile}
          onFileMenu={(at, file) => openMenu(at, { kind: "file", file })}
        />
      </div>

      {menu && <ContextMenu at={menu}>{menuItems(menu.target)}</ContextMenu>}

      {sharePopup && (
        <SharePopup
          key={`${sharePopup.file.id}@${sharePopup.x},${sharePopup.y}`}
          at={sharePopup}
          file={sharePopup.file}
          onClose={() => setSharePopup(null)}
        />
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

export default DocumentsVault;
