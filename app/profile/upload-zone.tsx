// A form's document drop box: a click (or a drop) uploads the chosen files into the category's folder of the
// vault, one after another in the order given. A refused file is shown with the host's words; the stored
// ones then appear in the documents vault.
import { UploadIcon } from "lucide-react";
import { useRef, type DragEvent } from "react";
import { uploadEach } from "../documents/upload-each";
import type { ZoneLines } from "./form-model";
import { uploadToCategory, type DocumentCategory } from "@/documents/uploads";

const LINES: Record<ZoneLines, [string, string]> = {
  click: ["Click to upload", "or drag and drop"],
  choose: ["Choose File", "No file chosen"],
  "choose-many": ["Choose Files", "No file chosen"],
};

const uploadAll = (files: File[], category: DocumentCategory) =>
  uploadEach(files, (file) => uploadToCategory(file, category));

export function UploadZone({
  label,
  chooser,
  category,
  lines,
  multiple,
}: {
  label: string;
  chooser: string;
  category: DocumentCategory;
  lines: ZoneLines;
  multiple?: boolean;
}) {
  const input = useRef<HTMLInputElement>(null);
  const [first, second] = LINES[lines];
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    const files = Array.from(e.dataTransfer?.files ?? []);
    void uploadAll(multiple ? files : files.slice(0, 1), category);
  };
  return (
    <div className="col-span-full grid gap-2">
      <span className="text-sm font-medium">{label}</span>
      <button
        type="button"
        className="flex flex-col items-center gap-1 border-2 border-dashed border-input p-4 text-sm text-muted-foreground hover:bg-accent"
        onClick={() => input.current?.click()}
        onDragOver={(e) => e.preventDefault()}
        onDrop={onDrop}
      >
        <UploadIcon className="size-5" aria-hidden />
        <span>{first}</span>
        <span className="text-xs">{second}</span>
      </button>
      <input
        ref={input}
        id={chooser}
        type="file"
        className="hidden"
        multiple={multiple}
        onChange={(e) => {
          const el = e.currentTarget;
          const files = Array.from(el.files ?? []);
          // Cleared at once so that picking the same file again is a new choice.
          el.value = "";
          void uploadAll(files, category);
        }}
      />
    </div>
  );
}
