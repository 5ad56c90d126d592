// What the vault works out from the folder list alone: a folder's sub-folders, the folders a deletion takes,
// a folder's path for the pick list, the folder a typed name means, and the words of the deletion question.
import type { FolderRecord } from "@/lib/bridge";

type FolderId = FolderRecord["id"];

/** The folders right under `parent`, in the list's order. */
export const subfoldersOf = (folders: readonly FolderRecord[], parent: FolderId) =>
  folders.filter((f) => f.parent_id === parent);

/** The folder and every folder below it: the folder first, then each level below in the list's order. */
export function folderWithDescendants(folders: readonly FolderRecord[], root: FolderId): FolderId[] {
  const out = [root];
  const seen = new Set(out);
  for (let i = 0; i < out.length; i++) {
    for (const f of subfoldersOf(folders, out[i])) {
      if (seen.has(f.id)) continue;
      seen.add(f.id);
      out.push(f.id);
    }
  }
  return out;
}

/** "Legal 2026 / Wills": the folder's name after its parents', so that folders of one name are told apart. */
export function folderPath(folders: readonly FolderRecord[], folder: FolderRecord): string {
  const names = [folder.name];
  const seen = new Set([folder.id]);
  for (let up = folder.parent_id; up !== null && !seen.has(up); ) {
    const parent = folders.find((f) => f.id === up);
    if (!parent) break;
    seen.add(up);
    names.unshift(parent.name);
    up = parent.parent_id;
  }
  return names.join(" / ");
}

/** What a typed name moves to: no folder (blank), one folder, or nothing yet (and why). */
export type MoveTarget =
  | { kind: "none" }
  | { kind: "folder"; folder: FolderRecord }
  | { kind: "several" }
  | { kind: "missing" };

/**
 * The folder a typed name means: a blank name means no folder; a folder of exactly that name wins, then one of
 * that name in another case. Two folders that fit as well as each other mean nothing until one is picked.
 */
export function moveTarget(folders: readonly FolderRecord[], typed: string): MoveTarget {
  const name = typed.trim();
  if (name === "") return { kind: "none" };
  const exact = folders.filter((f) => f.name === name);
  const fits = exact.length > 0 ? exact : folders.filter((f) => f.name.toLowerCase() === name.toLowerCase());
  if (fits.length === 1) return { kind: "folder", folder: fits[0] };
  return { kind: fits.length === 0 ? "missing" : "several" };
}

/** The folders the pick list offers for a typed name: those whose path holds it in any case. */
export function pickableFolders(folders: readonly FolderRecord[], typed: string): FolderRecord[] {
  const name = typed.trim().toLowerCase();
  return folders.filter((f) => folderPath(folders, f).toLowerCase().includes(name));
}

/** What deleting a folder takes with it. */
export interface FolderContents {
  name: string;
  subfolders: string[];
  documents: number;
}

const counted = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

/** "Legal 2026, 1 sub-folder (Wills) and 5 documents": the folder and what goes with it. */
export function deletionQuestion({ name, subfolders, documents }: FolderContents): string {
  const parts = [name];
  if (subfolders.length > 0) parts.push(`${counted(subfolders.length, "sub-folder")} (${subfolders.join(", ")})`);
  if (documents > 0) parts.push(counted(documents, "document"));
  const what = parts.length === 1 ? name : `${parts.slice(0, -1).join(", ")} and ${parts[parts.length - 1]}`;
  return `Are you sure you want to delete ${what}? This action cannot be undone.`;
}
