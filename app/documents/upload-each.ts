// A pick of files, uploaded one after another in the order given. A file the host refuses is shown at once
// with its name and the host's own words, and the others still go: a file the user believes kept must
// never be silently missing.
import { toast } from "@/components/ui/sonner";
import { failureText } from "@/lib/failure-text";

/** The line shown for a refused file. */
export function refusedUploadText(name: string, e: unknown): string {
  return `"${name}" was not uploaded: ${failureText(e)}`;
}

/** Uploads each file with `put`; answers how many were stored. */
export async function uploadEach(files: File[], put: (file: File) => Promise<unknown>): Promise<number> {
  let stored = 0;
  for (const file of files) {
    try {
      await put(file);
      stored++;
    } catch (e) {
      console.error("Upload failed", file.name, e);
      toast.error(refusedUploadText(file.name, e));
    }
  }
  return stored;
}
