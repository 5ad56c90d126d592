// The vault's header: the title, one chip per folder ("All Files" first) and the actions; and the row of
// a folder's sub-folders in its view.
import { FolderPlusIcon, Trash2Icon, UploadIcon } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "@/components/ui/button";
import type { FolderRecord } from "@/lib/bridge";
import { cn } from "@/lib/utils";
import { UploadProgressText } from "./upload-progress";
import type { FolderId } from "./use-vault";
import { keyOpening, opensMenu, pointerOpening, type MenuOpening } from "./vault-menus";

/** A folder's chip: a click opens it; a right click, the menu key or Shift+F10 opens its menu. */
export function FolderChip(props: {
  selected?: boolean;
  children: ReactNode;
  onClick(): void;
  onMenu?(at: MenuOpening): void;
}) {
  const onMenu = props.onMenu;
  return (
    <button
      type="button"
      aria-pressed={props.selected}
      className={cn(
        "border px-3 py-1 text-sm",
        props.selected ? "border-primary bg-primary text-primary-foreground" : "bg-background hover:bg-accent",
      )}
      onClick={props.onClick}
      onContextMenu={onMenu && ((e) => onMenu(pointerOpening(e)))}
      onKeyDown={onMenu && ((e) => opensMenu(e) && onMenu(keyOpening(e)))}
    >
      {props.children}
    </button>
  );
}

export function VaultHeader(props: {
  folders: FolderRecord[];
  selectedFolder: FolderId | null;
  selectedCount: number;
  onSelectFolder(id: FolderId | null): void;
  onFolderMenu(at: MenuOpening, folder: FolderRecord): void;
  onNewFolder(): void;
  onUpload(): void;
  onDeleteSelected(): void;
  uploading?: string | null;
}) {
  return (
    <div className="flex items-start justify-between gap-4">
      <div className="flex flex-col gap-3">
        <h1 className="text-2xl font-semibold">Documents</h1>
        <div role="group" aria-label="Folders" className="flex flex-wrap gap-2">
          <FolderChip selected={props.selectedFolder === null} onClick={() => props.onSelectFolder(null)}>
            All Files
          </FolderChip>
          {props.folders.map((f) => (
            <FolderChip
              key={f.id}
              selected={props.selectedFolder === f.id}
              onClick={() => props.onSelectFolder(f.id)}
              onMenu={(at) => props.onFolderMenu(at, f)}
            >
              {f.name}
            </FolderChip>
          ))}
        </div>
      </div>
      <div className="flex gap-2">
        <Button variant="outline" onClick={props.onNewFolder}>
          <FolderPlusIcon />
          New Folder
        </Button>
        <UploadProgressText text={props.uploading ?? null} />
        <Button onClick={props.onUpload}>
          <UploadIcon />
          Upload
        </Button>
        {props.selectedCount > 0 && (
          <Button variant="destructive" onClick={props.onDeleteSelected}>
            <Trash2Icon />
            Delete ({props.selectedCount})
          </Button>
        )}
      </div>
    </div>
  );
}

/** The sub-folders of the folder on show, as chips that open them and offer their menus. */
export function SubfolderRow(props: {
  subfolders: FolderRecord[];
  onSelectFolder(id: FolderId): void;
  onFolderMenu(at: MenuOpening, folder: FolderRecord): void;
}) {
  if (props.subfolders.length === 0) return null;
  return (
    <div role="group" aria-label="Sub-folders" className="flex flex-wrap items-center gap-2">
      <span className="text-sm text-muted-foreground">Sub-folders:</span>
      {props.subfolders.map((f) => (
        <FolderChip key={f.id} onClick={() => props.onSelectFolder(f.id)} onMenu={(at) => props.onFolderMenu(at, f)}>
          {f.name}
        </FolderChip>
      ))}
    </div>
  );
}
