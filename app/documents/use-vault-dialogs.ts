// What is open over the vault: the right-click menu, the share popup, the name dialogs (new folder, rename,
// move) with the text typed into them, and the two delete confirmations, as one state (`overVault`): at most
// one dialog is open. Each dialog's action hands its change to the vault (`useVault`) and closes the dialog
// only when the change went through; otherwise the dialog keeps what was typed and says why.
import { useCallback, useEffect, useReducer, useRef } from "react";
import type { FileRecord, FolderRecord } from "@/lib/bridge";
import { moveTarget, type FolderContents } from "./folder-tree";
import type { FolderId, Refusal, Vault } from "./use-vault";
import type { MenuOpening, Point } from "./vault-menus";

export type MenuTarget = { kind: "area" } | { kind: "folder"; folder: FolderRecord } | { kind: "file"; file: FileRecord };

export interface MenuState extends Point {
  target: MenuTarget;
}

export interface SharePopupState extends Point {
  file: FileRecord;
}

/**
 * The vault's dialogs, each with what it was opened for, the name typed into it and why its action last
 * failed; at most one is open.
 */
export type VaultDialog = (
  | { kind: "create"; parent: FolderId | null; name: string }
  | { kind: "rename"; name: string }
  | { kind: "move"; file: FileRecord; name: string }
  | { kind: "deleteFolder"; doomed: FolderContents }
  | { kind: "deleteFiles" }
) & { failure?: string };

export type VaultDialogKind = VaultDialog["kind"];

export interface OverVault {
  menu: MenuState | null;
  sharePopup: SharePopupState | null;
  /** The dialog last opened; kept while it closes, so that it does not empty as it fades out. */
  dialog: VaultDialog | null;
  open: boolean;
}

export type OverVaultAction =
  | { type: "menu"; menu: MenuState | null }
  | { type: "sharePopup"; popup: SharePopupState | null }
  | { type: "closeMenus" }
  | { type: "open"; dialog: VaultDialog }
  | { type: "name"; name: string }
  /** Closes `kind` if it is still open: a change that went through after another dialog opened closes nothing. */
  | { type: "close"; kind: VaultDialogKind }
  /** Says in `kind`, if it is still open, why its change failed. */
  | { type: "failed"; kind: VaultDialogKind; failure: string };

export const NOTHING_OVER_VAULT: OverVault = { menu: null, sharePopup: null, dialog: null, open: false };

export function overVault(state: OverVault, action: OverVaultAction): OverVault {
  switch (action.type) {
    case "menu":
      return { ...state, menu: action.menu, sharePopup: action.menu ? null : state.sharePopup };
    case "sharePopup":
      return { ...state, sharePopup: action.popup };
    case "closeMenus":
      return state.menu || state.sharePopup ? { ...state, menu: null, sharePopup: null } : state;
    case "open":
      return { ...state, dialog: action.dialog, open: true };
    case "name": {
      const d = state.dialog;
      if (!state.open || !d || !("name" in d)) return state;
      return { ...state, dialog: { ...d, name: action.name } };
    }
    case "close":
      return state.open && state.dialog?.kind === action.kind ? { ...state, open: false } : state;
    case "failed":
      return state.open && state.dialog?.kind === action.kind
        ? { ...state, dialog: { ...state.dialog, failure: action.failure } }
        : state;
  }
}

export function useVaultDialogs(vault: Vault) {
  const { folders, selectedFolder } = vault;
  const [state, dispatch] = useReducer(overVault, NOTHING_OVER_VAULT);
  const { menu, sharePopup, dialog, open } = state;
  const picker = useRef<HTMLInputElement>(null);

  const closeMenus = useCallback(() => dispatch({ type: "closeMenus" }), []);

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

  const isOpen = (kind: VaultDialogKind) => open && dialog?.kind === kind;
  const close = (kind: VaultDialogKind) => dispatch({ type: "close", kind });
  /** Closes `kind` when its change went through, or says in it why not. */
  const settle = (kind: VaultDialogKind, refused: Refusal) =>
    dispatch(refused === null ? { type: "close", kind } : { type: "failed", kind, failure: refused });
  const failure = (kind: VaultDialogKind) => (dialog?.kind === kind ? (dialog.failure ?? null) : null);
  /**
   * The `open`, `setOpen` and `failure` of the dialog `kind`; opening is the calls below, so `setOpen` only
   * closes.
   */
  const shown = (kind: VaultDialogKind) => ({
    open: isOpen(kind),
    setOpen: (to: boolean) => {
      if (!to) close(kind);
    },
    failure: failure(kind),
  });
  const setName = (name: string) => dispatch({ type: "name", name });
  const create = dialog?.kind === "create" ? dialog : null;
  const rename = dialog?.kind === "rename" ? dialog : null;
  const moving = dialog?.kind === "move" ? dialog : null;
  const moveFileTarget = open && moving ? moving.file : null;
  const moveName = moving?.name ?? "";

  const openCreate = (parent: FolderId | null) =>
    dispatch({ type: "open", dialog: { kind: "create", parent, name: "" } });

  const submitCreate = async () => {
    if (!create) return;
    const name = create.name.trim();
    if (name === "") return;
    settle("create", await vault.addFolder(name, create.parent));
  };

  const openRename = () => {
    const folder = folders.find((f) => f.id === selectedFolder);
    if (!folder) return;
    dispatch({ type: "open", dialog: { kind: "rename", name: folder.name } });
  };

  const submitRename = async () => {
    const name = (rename?.name ?? "").trim();
    if (name === "") return;
    settle("rename", await vault.renameSelectedFolder(name));
  };

  const moveTo = async (folder: FolderId | null) => {
    if (moveFileTarget) settle("move", await vault.moveToFolder(moveFileTarget, folder));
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
    dispatch({ type: "open", dialog: { kind: "deleteFolder", doomed: contents } });
  };

  const openMenu = (at: MenuOpening, target: MenuTarget) => {
    at.event.preventDefault();
    at.event.stopPropagation();
    if (target.kind === "folder") vault.selectFolder(target.folder.id);
    if (target.kind === "file") vault.includeFile(target.file);
    dispatch({ type: "menu", menu: { x: at.x, y: at.y, target } });
  };

  return {
    menu,
    openMenu,
    closeMenu: () => dispatch({ type: "menu", menu: null }),
    closeMenus,
    sharePopup,
    /** Opens the share popup for `file` beside the open menu. */
    openSharePopup: (file: FileRecord) =>
      dispatch({ type: "sharePopup", popup: { x: (menu?.x ?? 0) + 200, y: menu?.y ?? 0, file } }),
    closeSharePopup: () => dispatch({ type: "sharePopup", popup: null }),
    /** The hidden file picker of the upload button and the menus. */
    picker,
    openPicker: () => picker.current?.click(),
    create: { ...shown("create"), name: create?.name ?? "", setName, submit: submitCreate },
    openCreate,
    rename: { ...shown("rename"), name: rename?.name ?? "", setName, submit: submitRename },
    openRename,
    move: {
      target: moveFileTarget,
      close: () => close("move"),
      failure: failure("move"),
      name: moveName,
      setName,
      /** What the typed name moves to. */
      means: target,
      submit: submitMove,
      /** Moves to a folder picked from the list. */
      pick: (folder: FolderId) => moveTo(folder),
    },
    openMove: (file: FileRecord) => dispatch({ type: "open", dialog: { kind: "move", file, name: "" } }),
    deleteFolder: {
      ...shown("deleteFolder"),
      /** What the deletion takes, as the question names it. */
      doomed: dialog?.kind === "deleteFolder" ? dialog.doomed : null,
      ask: askDeleteFolder,
      submit: async () => settle("deleteFolder", await vault.deleteSelectedFolder()),
    },
    /** Asks before the selected documents go. */
    askDeleteFiles: () => dispatch({ type: "open", dialog: { kind: "deleteFiles" } }),
    deleteFiles: {
      ...shown("deleteFiles"),
      submit: async () => settle("deleteFiles", await vault.deleteSelectedFiles()),
    },
  };
}

export type VaultDialogs = ReturnType<typeof useVaultDialogs>;
