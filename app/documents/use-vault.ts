// The vault's data: the folders and the files of the chosen folder as the host has them, how many of them
// are shown, the tile selection, and every change sent to the host. Every refusal is said with the host's
// words: a change made from a dialog answers it, so that its dialog stays open and says why; the others,
// and a folder list the host cannot give, are toasts; a file list it cannot give takes the grid's place.
import { useCallback, useEffect, useRef, useState } from "react";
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
import { toast } from "@/components/ui/sonner";
import { failureText } from "@/lib/failure-text";
import { forgetCategoryFolders, primeCategoryFolderCache } from "./uploads";
import { folderWithDescendants, type FolderContents } from "./folder-tree";
import { refusedText, uploadEach } from "./upload-each";
import { useUploadProgress } from "./upload-progress";

/** Tiles shown at first, and added by each "Show more". */
export const FILE_PAGE = 500;
/** The host lists every file of the folder for a negative limit: the count shown is then exact. */
const ALL_FILES = -1;

export type FolderId = FolderRecord["id"];
export type FileId = FileRecord["id"];

/** The keys held while a tile is clicked. */
export interface ClickKeys {
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

/** Why a change did not go through, as the person is told it; null when it went through. */
export type Refusal = string | null;

/** A folder change with no folder to change (the folder list emptied meanwhile). */
const NO_FOLDER = "No folder is selected.";

/** Runs a host call that changes `name`; a failure is logged under `what` and answers that it was not `done`. */
async function attempt(what: string, call: () => Promise<unknown>, name: string, done: string): Promise<Refusal> {
  try {
    await call();
    return null;
  } catch (e) {
    console.error(`${what} failed`, e);
    return refusedText(name, done, e);
  }
}

/** One toast however many listings fail together (the category folders and the chips list them both). */
function foldersUnlisted(e: unknown) {
  toast.error(`The folders could not be listed: ${failureText(e)}`, { id: "vault-folders-unlisted" });
}

const byName = (a: FolderRecord, b: FolderRecord) => a.name.localeCompare(b.name);

/** The selection after a click on a tile: Ctrl/Cmd toggles, Shift adds, a plain click selects it alone. */
function clickedSelection(s: Set<FileId>, keys: ClickKeys, id: FileId): Set<FileId> {
  if (keys.ctrlKey || keys.metaKey) {
    const next = new Set(s);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    return next;
  }
  if (keys.shiftKey) return new Set([...s, id]);
  if (s.size === 1 && s.has(id)) return new Set();
  return new Set([id]);
}

export function useVault() {
  const [folders, setFolders] = useState<FolderRecord[]>([]);
  const [files, setFiles] = useState<FileRecord[]>([]);
  const [shownCount, setShownCount] = useState(FILE_PAGE);
  const [selectedFolder, setSelectedFolder] = useState<FolderId | null>(null);
  const [selectedFiles, setSelectedFiles] = useState<Set<FileId>>(new Set());
  // Loading from the first moment: an empty folder is only said to be empty once the host has said so.
  const [loading, setLoading] = useState(true);
  // Why the files could not be listed: the grid then says so instead of showing an empty folder.
  const [listFailure, setListFailure] = useState<string | null>(null);
  const [dataDir, setDataDir] = useState<string | null>(null);
  const uploadProgress = useUploadProgress();

  const loadFolders = useCallback(async () => {
    try {
      const list = [...(await listFolders())].sort(byName);
      setFolders(list);
      if (list.length === 0) setSelectedFolder(null);
    } catch (e) {
      console.error("listFolders failed", e);
      foldersUnlisted(e);
    }
  }, []);

  // Only the latest listing may fill the grid: an older one arriving late would show another folder's files.
  const listing = useRef(0);
  const loadFiles = useCallback(async (folderId: FolderId | null) => {
    const seq = ++listing.current;
    setLoading(true);
    try {
      const list = await listFiles(folderId, ALL_FILES);
      if (seq === listing.current) {
        setFiles(list);
        setListFailure(null);
      }
    } catch (e) {
      console.error("listFiles failed", e);
      if (seq === listing.current) {
        setFiles([]);
        setListFailure(`The documents could not be listed: ${failureText(e)}`);
      }
    } finally {
      if (seq === listing.current) setLoading(false);
    }
  }, []);

  const refresh = useCallback(
    (folderId: FolderId | null) => Promise.all([loadFolders(), loadFiles(folderId)]),
    [loadFolders, loadFiles],
  );

  useEffect(() => {
    void getDataDir().then(setDataDir);
  }, []);

  // Every change of folder (the first one included) starts afresh with that folder's files. The category
  // folders are learnt first, so that uploads from the profile forms find them.
  useEffect(() => {
    setSelectedFiles(new Set());
    setShownCount(FILE_PAGE);
    // The old folder's tiles go at once, not when the new folder's list arrives.
    listing.current++;
    setLoading(true);
    void (async () => {
      await primeCategoryFolderCache().catch((e: unknown) => {
        console.error("primeCategoryFolderCache failed", e);
        foldersUnlisted(e);
      });
      await refresh(selectedFolder);
    })();
  }, [selectedFolder, refresh]);

  const unselect = (id: FileId) =>
    setSelectedFiles((s) => {
      const next = new Set(s);
      next.delete(id);
      return next;
    });

  const upload = async (picked: File[]) => {
    const stored = await uploadEach(picked, (file) =>
      uploadProgress.track(file, (onTaken) => saveUpload(file, "document", selectedFolder, onTaken)),
    );
    if (stored > 0) await loadFiles(selectedFolder);
  };

  const folderName = (id: FolderId) => folders.find((f) => f.id === id)?.name ?? "";

  const addFolder = async (name: string, parent: FolderId | null): Promise<Refusal> => {
    const refused = await attempt("createFolder", () => createFolder(name, parent), name, "created");
    if (refused !== null) return refused;
    await refresh(parent);
    if (parent !== selectedFolder) setSelectedFolder(parent);
    return null;
  };

  const renameSelectedFolder = async (name: string): Promise<Refusal> => {
    if (selectedFolder === null) return NO_FOLDER;
    const rename = () => renameFolder(selectedFolder, name);
    const refused = await attempt("renameFolder", rename, folderName(selectedFolder), "renamed");
    if (refused !== null) return refused;
    await refresh(selectedFolder);
    return null;
  };

  /**
   * What deleting the folder takes: its sub-folders at every depth and the documents in them all; null when
   * they cannot be counted (said in a toast).
   */
  const folderContents = async (id: FolderId): Promise<FolderContents | null> => {
    const folder = folders.find((f) => f.id === id);
    if (!folder) return null;
    const doomed = folderWithDescendants(folders, id);
    let documents = 0;
    const count = async () => {
      for (const folderId of doomed) documents += (await listFiles(folderId, ALL_FILES)).length;
    };
    const refused = await attempt("listFiles", count, folder.name, "deleted");
    if (refused !== null) {
      toast.error(refused);
      return null;
    }
    const subfolders = doomed.slice(1).map((sub) => folders.find((f) => f.id === sub)?.name ?? "");
    return { name: folder.name, subfolders, documents };
  };

  // The question names the sub-folders and documents that go: the host keeps folders that hold files, so the
  // documents of the folder and of its sub-folders go first.
  const deleteSelectedFolder = async (): Promise<Refusal> => {
    if (selectedFolder === null) return NO_FOLDER;
    const doomed = folderWithDescendants(folders, selectedFolder);
    const removeAll = async () => {
      for (const folderId of doomed) {
        for (;;) {
          const inside = await listFiles(folderId, FILE_PAGE);
          if (inside.length === 0) break;
          for (const f of inside) await deleteFile(f.id);
        }
      }
      await deleteFolder(selectedFolder);
    };
    const refused = await attempt("deleteFolder", removeAll, folderName(selectedFolder), "deleted");
    if (refused !== null) {
      // The documents deleted before the refusal are gone: the list shows what is left.
      await loadFiles(selectedFolder);
      return refused;
    }
    // An upload from a form must not go to a folder that is gone.
    forgetCategoryFolders(doomed);
    setSelectedFolder(null); // refreshes with "All Files"
    return null;
  };

  const deleteFileOf = (file: FileRecord) =>
    attempt("deleteFile", () => deleteFile(file.id), file.original_name, "deleted");

  const deleteSelectedFiles = async (): Promise<Refusal> => {
    let refused: Refusal = null;
    for (const file of files.filter((f) => selectedFiles.has(f.id))) {
      refused = await deleteFileOf(file);
      if (refused !== null) break;
      unselect(file.id);
    }
    // The files deleted before a failure are gone as well: the list and the selection show what is left.
    if (refused === null) setSelectedFiles(new Set());
    await loadFiles(selectedFolder);
    return refused;
  };

  const deleteOne = async (file: FileRecord) => {
    const refused = await deleteFileOf(file);
    if (refused !== null) {
      toast.error(refused);
      return;
    }
    unselect(file.id);
    await loadFiles(selectedFolder);
  };

  /** Moves the file into `target`, or out of every folder for null. */
  const moveToFolder = async (file: FileRecord, target: FolderId | null): Promise<Refusal> => {
    const refused = await attempt("moveFile", () => moveFile(file.id, target), file.original_name, "moved");
    if (refused !== null) return refused;
    unselect(file.id);
    await refresh(selectedFolder);
    return null;
  };

  const shownFiles = files.slice(0, shownCount);

  return {
    folders,
    /** The files on show: the newest `FILE_PAGE`, and as many more as "Show more" was asked for. */
    files: shownFiles,
    /** How many files the folder holds in all. */
    totalFiles: files.length,
    showMore: () => setShownCount((n) => n + FILE_PAGE),
    selectedFolder,
    selectedFiles,
    loading,
    /** Why the files could not be listed, or null. */
    listFailure,
    /** Lists the folders and the files once more. */
    reload: () => void refresh(selectedFolder),
    dataDir,
    selectFolder: (id: FolderId | null) => {
      if (id === selectedFolder) return;
      setLoading(true);
      setSelectedFolder(id);
    },
    clickFile: (keys: ClickKeys, file: FileRecord) => setSelectedFiles((s) => clickedSelection(s, keys, file.id)),
    /** Keeps a selection that holds the file, or else selects it alone (as a right click does). */
    includeFile: (file: FileRecord) =>
      setSelectedFiles((s) => (s.has(file.id) ? s : new Set([file.id]))),
    selectAll: () => setSelectedFiles(new Set(shownFiles.map((f) => f.id))),
    upload,
    /** "Uploading <name> (<n>%)" while an upload has run over a second. */
    uploading: uploadProgress.text,
    addFolder,
    renameSelectedFolder,
    folderContents,
    deleteSelectedFolder,
    deleteSelectedFiles,
    deleteOne,
    moveToFolder,
  };
}

export type Vault = ReturnType<typeof useVault>;
