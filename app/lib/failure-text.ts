// The one wording of a failure, for what the pages show and what they log. The host refuses with its own plain
// text and the pages' code throws Errors, so those are worded as they are; any other value by its JSON text.

/**
 * The words of a failure: an Error's message, a thrown text itself; an Error without a message by its name,
 * any other value by its JSON text (its String form when it has none). With `fallback`, a failure that brings
 * no words of its own (an empty message or text, or a value that is neither an Error nor a text) answers
 * `fallback` instead.
 */
export function failureText(e: unknown, fallback?: string): string {
  const words = e instanceof Error ? e.message : typeof e === "string" ? e : "";
  if (words !== "") return words;
  if (fallback !== undefined) return fallback;
  if (e instanceof Error || typeof e === "string") return String(e);
  try {
    return JSON.stringify(e) ?? String(e);
  } catch {
    return String(e);
  }
}

/**
 * The words of a failed backend call, which fails with an Error; an error-like value by its message, anything
 * else by the generic text rather than words no request could have given.
 */
export function getApiErrorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string") {
    return (error as { message: string }).message;
  }
  return "An unexpected error occurred";
}
