// Uploads from the profile forms land in one folder per document category; the host finds or creates that
// folder, and the page remembers each folder id it has learnt until the vault deletes that folder.
import { ensureCategoryFolder, listFolders, saveUpload } from "@/lib/bridge";

export type DocumentCategory =
  | "legal"
  | "finance"
  | "business"
  | "property"
  | "relationships"
  | "personal"
  | "medical"
  | "trusts"
  | "insurance"
  | "digital";

/** Each category's default folder name, in the vault's order. */
export const categoryFolderNames: Readonly<Record<DocumentCategory, string>> = {
  legal: "Legal Documents",
  finance: "Financial Records",
  business: "Business Documents",
  property: "Property Records",
  relationships: "Family & Relationships",
  personal: "Personal Documents",
  medical: "Healthcare & Medical",
  trusts: "Trusts & Estates",
  insurance: "Insurance Policies",
  digital: "Digital Assets",
};

/** Category to folder id; filled by uploads and by the vault, emptied of folders the vault deletes. */
export const categoryFolderCache = new Map<string, string>();

/** Forgets the categories whose folder is one of `folderIds` (deleted, so the next upload finds anew). */
export function forgetCategoryFolders(folderIds: Iterable<string>): void {
  const gone = new Set(folderIds);
  for (const [category, id] of categoryFolderCache) if (gone.has(id)) categoryFolderCache.delete(category);
}

/** The category's folder id (found or created by the host), or null when the host gave none. */
export async function resolveCategoryFolder(category: string): Promise<string | null> {
  const cached = categoryFolderCache.get(category);
  if (cached) return cached;
  const name = (categoryFolderNames as Record<string, string>)[category] ?? category;
  const folder = await ensureCategoryFolder(category, name);
  if (!folder?.id) return null;
  categoryFolderCache.set(category, folder.id);
  return folder.id;
}

/**
 * Uploads one file into the category's folder (unfiled when the folder cannot be had). A remembered folder
 * may have been deleted since (in another window, say): when the host refuses the upload, the folder is
 * looked up once more, and the upload tried again if that gives another folder.
 */
export async function uploadToCategory(file: File, category: string, kind = "document"): Promise<void> {
  const remembered = categoryFolderCache.get(category);
  const folderId = await resolveCategoryFolder(category);
  try {
    await saveUpload(file, kind, folderId);
  } catch (e) {
    if (!remembered) throw e;
    categoryFolderCache.delete(category);
    const fresh = await resolveCategoryFolder(category);
    if (fresh === remembered) throw e;
    await saveUpload(file, kind, fresh);
  }
}

/** Learns every categorised folder the host already has. */
export async function primeCategoryFolderCache(): Promise<void> {
  for (const folder of await listFolders()) {
    if (folder.category) categoryFolderCache.set(folder.category, folder.id);
  }
}
