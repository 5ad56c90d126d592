// The vault's file area: the loading line, why the files could not be listed, the empty folder, or the grid
// of tiles with their pictures and, when the folder holds more than is shown, how many and "Show more". Each
// tile takes the focus in turn: Enter or Space selects as a click does (Ctrl and Shift too), the
// context-menu key or Shift+F10 opens its menu as a right click does.
import { FileIcon, FileTextIcon, FileTypeIcon } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Button } from "@/components/ui/button";
import type { FileRecord } from "@/lib/bridge";
import { cn } from "@/lib/utils";
import { formatFileSize, iconKindOf, isImageFile, resolveStoredPath, type FileIconKind } from "./files";
import type { ClickKeys, FileId } from "./use-vault";
import { keyOpening, opensMenu, pointerOpening, type MenuOpening } from "./vault-menus";

const selects = (e: KeyboardEvent) => e.key === "Enter" || e.key === " ";

function tileKeyDown(e: KeyboardEvent<HTMLElement>, file: FileRecord, props: TileActions) {
  if (selects(e)) {
    e.preventDefault();
    props.onClickFile(e, file);
  } else if (opensMenu(e)) {
    props.onFileMenu(keyOpening(e), file);
  }
}

interface TileActions {
  onClickFile(keys: ClickKeys, file: FileRecord): void;
  onFileMenu(at: MenuOpening, file: FileRecord): void;
}

const TINTS: Record<FileIconKind, string> = {
  pdf: "bg-red-50 text-red-600",
  word: "bg-blue-50 text-blue-600",
  sheet: "bg-green-50 text-green-600",
  generic: "bg-gray-100 text-gray-500",
};

/** A spreadsheet has the generic icon, told apart by its tint only. */
const ICONS: Record<FileIconKind, typeof FileIcon> = {
  pdf: FileTextIcon,
  word: FileTypeIcon,
  sheet: FileIcon,
  generic: FileIcon,
};

function KindIcon({ kind }: { kind: FileIconKind }) {
  const Icon = ICONS[kind];
  return <Icon className="size-10" data-icon={kind} />;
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

const count = (n: number) => n.toLocaleString("en-US");

/** In place of the grid when the host could not list the files: an empty grid would say there are none. */
function ListFailure({ failure, onRetry }: { failure: string; onRetry(): void }) {
  return (
    <div className="flex flex-col items-center gap-3 py-16">
      <p role="alert" className="text-sm text-destructive">
        {failure}
      </p>
      <Button variant="outline" onClick={onRetry}>
        Try again
      </Button>
    </div>
  );
}

export function FileArea(
  props: TileActions & {
    loading: boolean;
    /** Why the files could not be listed, or null. */
    failure: string | null;
    files: FileRecord[];
    total: number;
    selected: Set<FileId>;
    dataDir: string | null;
    onUpload(): void;
    onShowMore(): void;
    onRetry(): void;
  },
) {
  // "Show more" takes the focus on to the first tile it adds, so that the keyboard goes on from there.
  const grid = useRef<HTMLDivElement>(null);
  const focusFrom = useRef<number | null>(null);
  useEffect(() => {
    if (focusFrom.current === null) return;
    grid.current?.querySelectorAll<HTMLElement>('[role="option"]')[focusFrom.current]?.focus();
    focusFrom.current = null;
  }, [props.files.length]);
  const showMore = () => {
    focusFrom.current = props.files.length;
    props.onShowMore();
  };

  if (props.loading) return <p className="text-sm text-muted-foreground">Loading documents...</p>;
  if (props.failure !== null) return <ListFailure failure={props.failure} onRetry={props.onRetry} />;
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
    <div className="flex flex-col gap-4">
      <div
        ref={grid}
        className="grid grid-cols-6 gap-4"
        role="listbox"
        aria-multiselectable
        aria-label="Documents"
      >
        {props.files.map((file) => (
          <div
            key={file.id}
            data-testid="file-tile"
            data-selected={props.selected.has(file.id) || undefined}
            role="option"
            aria-selected={props.selected.has(file.id)}
            aria-label={file.original_name}
            tabIndex={0}
            className="flex cursor-pointer flex-col gap-1 outline-none focus-visible:ring-2 focus-visible:ring-ring"
            onClick={(e) => props.onClickFile(e, file)}
            onContextMenu={(e) => props.onFileMenu(pointerOpening(e), file)}
            onKeyDown={(e) => tileKeyDown(e, file, props)}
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
      {props.total > props.files.length && (
        <div className="flex items-center gap-3 text-sm text-muted-foreground">
          <span data-testid="file-count">
            {count(props.files.length)} of {count(props.total)}
          </span>
          <Button variant="outline" size="sm" onClick={showMore}>
            Show more
          </Button>
        </div>
      )}
    </div>
  );
}
