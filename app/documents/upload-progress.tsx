// The vault header's word on a running upload: nothing for the first second, then the file's name and the
// whole percent of its bytes the host has taken.
import { useCallback, useState } from "react";

export const SHOW_UPLOAD_AFTER_MS = 1000;

export function uploadingText(name: string, taken: number, size: number): string {
  const percent = size > 0 ? Math.min(100, Math.floor((taken * 100) / size)) : 100;
  return `Uploading ${name} (${percent}%)`;
}

/** `track(file, run)` runs one upload, handing `run` the callback that hears the bytes taken. */
export function useUploadProgress() {
  const [text, setText] = useState<string | null>(null);
  const track = useCallback(async <T,>(file: File, run: (onTaken: (taken: number) => void) => Promise<T>) => {
    let taken = 0;
    let shown = false;
    const timer = setTimeout(() => {
      shown = true;
      setText(uploadingText(file.name, taken, file.size));
    }, SHOW_UPLOAD_AFTER_MS);
    try {
      return await run((n) => {
        taken = n;
        if (shown) setText(uploadingText(file.name, taken, file.size));
      });
    } finally {
      clearTimeout(timer);
      setText(null);
    }
  }, []);
  return { text, track };
}

export function UploadProgressText({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <span role="status" className="self-center text-sm text-muted-foreground">
      {text}
    </span>
  );
}
