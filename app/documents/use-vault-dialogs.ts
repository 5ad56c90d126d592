// What is open over the vault: the right-click menu, the share popup, the name dialogs (new folder, rename,
// move) with the text typed into them, and the two delete confirmations. Each dialog's action hands its
// change to the vault (`useVault`) and closes the dialog only when the change went through.
import { useCallback, useEffect, useRef, useState } from "react";
import type { FileRecord, FolderRecord } from "@/lib/bridge";
import { moveTarget, type FolderContents } from "./folder-tree";
import type { FolderId, Vault } from "./use-vault";
import type { MenuOpening, Point } from "./vault-menus";

export type MenuTarget = { kind: "area" } | { kind: "folder"; folder: FolderRecord } | { kind: "file"; file: FileRecord };

export interface MenuState extends Point {
  target: MenuTarget;
}

export interface SharePopupState extends Point {
  file: FileRecord;
}

export function useVaultDialogs(vault: Vault) {
  const { folders, selectedFolder } = vault;
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [sharePopup, setSharePopup] = useState<SharePopupState | null>(null);
  const [createOpen, setCreateOpen] = useState(false);
  const [createParent, setCreateParent] = useState<FolderId | null>(null);
  const [createName, setCreateName] = useState("");
  const [renameOpen, setRenameOpen] = useState(false);
  const [renameName, setRenameName] = useState("");
  const [deleteFolderOpen, setDeleteFolderOpen] = useState(false);
  const [doomed, setDoomed] = useState<FolderContents | null>(null);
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

  const moveTo = async (folder: FolderId | null) => {
    if (moveFileTarget && (await vault.moveToFolder(moveFileTarget, folder))) setMoveFileTarget(null);
  };
  const target = moveTarget(folders, moveName);
  const submitMove = async () => {
    if (target.kind === "none") await moveTo(null);
    else if (target.kind === "folder") await moveTo(target.folder.id);
  };

  // The question is asked once it can name what goes; when that cannot be counted nothing is asked.
  const askDeleteFolder = async (id: FolderId) => {
    const contents = await vault.folderContents(id);
    if (!contents) return;
    setDoomed(contents);
    setDeleteFolderOpen(true);
  };

  const openMenu = (at: MenuOpening, target: MenuTarget) => {
    at.event.preventDefault();
    at.event.stopPropagation();
    setSharePopup(null);
    if (target.kind === "folder") vault.selectFolder(target.folder.id);
    if (target.kind === "file") vault.includeFile(target.file);
    setMenu({ x: at.x, y: at.y, target });
  };

  return {
    menu,
    openMenu,
    closeMenu: () => setMenu(null),
    closeMenus,
    sharePopup,
    /** Opens the share popup for `file` beside the open menu. */
    openSharePopup: (file: FileRecord) => setSharePopup({ x: (menu?.x ?? 0) + 200, y: menu?.y ?? 0, file }),
    closeSharePopup: () => setSharePopup(null),
    /** The hidden file picker of the upload button and the menus. */
    picker,
    openPicker: () => picker.current?.click(),
    create: { open: createOpen, setOpen: setCreateOpen, name: createName, setName: setCreateName, submit: submitCreate },
    openCreate,
    rename: { open: renameOpen, setOpen: setRenameOpen, name: renameName, setName: setRenameName, submit: submitRename },
    openRename,
    move: {
      target: moveFileTarget,
      close: () => setMoveFileTarget(null),
      name: moveName,
      setName: setMoveName,
      /** What the typed name moves to. */
      means: target,
      submit: submitMove,
      /** Moves to a folder picked from the list. */
      pick: (folder: FolderId) => moveTo(folder),
    },
    openMove: (file: FileRecord) => {
      setMoveName("");
      setMoveFileTarget(file);
    },
    deleteFolder: {
      open: deleteFolderOpen,
      setOpen: setDeleteFolderOpen,
      /** What the deletion takes, as the question names it. */
      doomed,
      ask: askDeleteFolder,
      submit: async () => {
        if (await vault.deleteSelectedFolder()) setDeleteFolderOpen(false);
      },
    },
    deleteFiles: {
      open: deleteFilesOpen,
      setOpen: setDeleteFilesOpen,
      submit: async () => {
        if (await vault.deleteSelectedFiles()) setDeleteFilesOpen(false);
      },
    },
  };
}

export type VaultDialogs = ReturnType<typeof useVaultDialogs>;
