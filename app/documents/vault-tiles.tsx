// The vault's file area: the loading line, the empty folder, or the grid of tiles with their pictures.
import { FileIcon, FileSpreadsheetIcon, FileTextIcon } from "lucide-react";
import { useState, type MouseEvent } from "react";
import { Button } from "@/components/ui/button";
import type { FileRecord } from "@/lib/bridge";
import { cn } from "@/lib/utils";
import { formatFileSize, iconKindOf, isImageFile, resolveStoredPath, type FileIconKind } from "./files";
import type { FileId } from "./use-vault";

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

export function FileArea(props: {
  loading: boolean;
  files: FileRecord[];
  selected: Set<FileId>;
  dataDir: string | null;
  onUpload(): void;
  onClickFile(e: MouseEvent, file: FileRecord): void;
  onFileMenu(e: MouseEvent, file: FileRecord): void;
}) {
  if (props.loading) return <p className="text-sm text-muted-foreground">Loading documents...</p>;
  if (props.files.length === 0) {
    return (
      <div className="flex flex-col items-center gap-3 py-16 text-muted-foreground">
        <p>No documents in this folder</p>
        <Button variant="outline" onClick={props.onUpload}>
          Upload Documents
        </Button>
      </div>
    );
  }
  return (
    <div className="grid grid-cols-6 gap-4">
      {props.files.map((file) => (
        <div
          key={file.id}
          data-testid="file-tile"
          data-selected={props.selected.has(file.id) || undefined}
          className="flex cursor-pointer flex-col gap-1"
          onClick={(e) => props.onClickFile(e, file)}
          onContextMenu={(e) => props.onFileMenu(e, file)}
        >
          <div
            className={cn(
              "aspect-square overflow-hidden border-2",
              props.selected.has(file.id) ? "border-blue-500" : "border-border",
            )}
          >
            <TilePicture file={file} dataDir={props.dataDir} />
          </div>
          <span className="truncate text-sm" title={file.original_name}>
            {file.original_name}
          </span>
          <span className="text-xs text-muted-foreground">{formatFileSize(file.size)}</span>
        </div>
      ))}
    </div>
  );
}
