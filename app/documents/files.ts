// How the vault names sizes, tells images from other files and finds a stored file on disk.
import type { FileRecord } from "@/lib/bridge";

const UNITS = ["B", "KB", "MB", "GB", "TB"];

export function formatFileSize(bytes: number): string {
  if (bytes === 0) return "0 B";
  // The whole part of log base 1024, counted exactly (a float logarithm puts 1 MiB just under 2).
  let unit = 0;
  while (unit < UNITS.length - 1 && bytes >= 1024 ** (unit + 1)) unit++;
  const value = bytes / 1024 ** unit;
  return `${value >= 10 ? value.toFixed(0) : value.toFixed(1)} ${UNITS[unit]}`;
}

/** The lowered part of a name after its last ".", or "" when it has none. */
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

const IMAGE_EXTENSIONS = new Set(["png", "jpg", "jpeg", "gif", "webp", "svg", "bmp"]);

export function isImageFile(file: Pick<FileRecord, "mime" | "original_name">): boolean {
  if ((file.mime ?? "").toLowerCase().startsWith("image/")) return true;
  return IMAGE_EXTENSIONS.has(extensionOf(file.original_name));
}

export type FileIconKind = "pdf" | "word" | "sheet" | "generic";

export function iconKindOf(name: string): FileIconKind {
  switch (extensionOf(name)) {
    case "pdf":
      return "pdf";
    case "doc":
    case "docx":
      return "word";
    case "xls":
    case "xlsx":
      return "sheet";
    default:
      return "generic";
  }
}

/** A stored path made absolute against the data directory (paths that are absolute already stay as they are). */
export function resolveStoredPath(storedPath: string, dataDir: string | null): string {
  if (/^[A-Za-z]:\\/.test(storedPath) || storedPath.startsWith("/") || storedPath.startsWith("\\\\")) {
    return storedPath;
  }
  if (!dataDir) return storedPath;
  const base = dataDir.replace(/[\\/]+$/, "");
  const sep = dataDir.includes("\\") ? "\\" : "/";
  return `${base}${sep}${storedPath.replace(/^[\\/]+/, "")}`;
}
