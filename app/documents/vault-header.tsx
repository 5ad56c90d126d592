// The vault's header: the title, one chip per folder ("All Files" first) and the actions.
import { FolderPlusIcon, Trash2Icon, UploadIcon } from "lucide-react";
import type { MouseEvent, ReactNode } from "react";
import { Button } from "@/components/ui/button";
import type { FolderRecord } from "@/lib/bridge";
import { cn } from "@/lib/utils";
import type { FolderId } from "./use-vault";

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

export function VaultHeader(props: {
  folders: FolderRecord[];
  selectedFolder: FolderId | null;
  selectedCount: number;
  onSelectFolder(id: FolderId | null): void;
  onFolderMenu(e: MouseEvent, folder: FolderRecord): void;
  onNewFolder(): void;
  onUpload(): void;
  onDeleteSelected(): void;
}) {
  return (
    <div className="flex items-start justify-between gap-4">
      <div className="flex flex-col gap-3">
        <h1 className="text-2xl font-semibold">Documents</h1>
        <div className="flex flex-wrap gap-2">
          <FolderChip selected={props.selectedFolder === null} onClick={() => props.onSelectFolder(null)}>
            All Files
          </FolderChip>
          {props.folders.map((f) => (
            <FolderChip
              key={f.id}
              selected={props.selectedFolder === f.id}
              onClick={() => props.onSelectFolder(f.id)}
              onContextMenu={(e) => props.onFolderMenu(e, f)}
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
