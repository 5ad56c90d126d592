// The words of a failure, for the lines the cloud and sharing code show and log.

/** The text of any failure: an error's message, a thrown text itself, else the JSON text of the value. */
export function failureText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === "string") return e;
  try {
    return JSON.stringify(e) ?? String(e);
  } catch {
    return String(e);
  }
}
