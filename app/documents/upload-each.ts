// A pick of files, uploaded one after another in the order given. A file the host refuses is shown at once
// with its name and the host's own words, and the others still go: a file the user believes kept must
// never be silently missing. The vault's other changes say a refusal in the same words.
import { toast } from "@/components/ui/sonner";
import { failureText } from "@/lib/failure-text";

/** The line shown for a change to `name` that the host refused: what was not done, and the host's words. */
export function refusedText(name: string, done: string, e: unknown): string {
  return `"${name}" was not ${done}: ${failureText(e)}`;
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
      toast.error(refusedText(file.name, "uploaded", e));
    }
  }
  return stored;
}
