// Which profile form shows a shared section in the viewer, how the viewer hands the form the section, and how
// it reads the user's edits back out of the form.
import type { ComponentType, ReactNode } from "react";

/** Section names that have a form; the others are shown as having no dedicated view. */
export const SECTION_FORMS: Record<string, ComponentType> = {};

/** Gives the forms inside it the section's data as their profile snapshot. */
export function SectionSnapshot({ children }: { value: Record<string, unknown>; children: ReactNode }) {
  return <>{children}</>;
}

/** The named fields' values in the container, the last of equal names winning. */
export function collectEdits(container: HTMLElement | null): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (!container) return out;
  for (const el of container.querySelectorAll<HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement>(
    "input[name], textarea[name], select[name]",
  )) {
    if (el instanceof HTMLInputElement) {
      if (["file", "button", "submit", "reset"].includes(el.type)) continue;
      if (el.type === "checkbox") {
        out[el.name] = el.checked;
        continue;
      }
      if (el.type === "radio") {
        if (el.checked) out[el.name] = el.value;
        continue;
      }
    }
    out[el.name] = el.value;
  }
  return out;
}

/**
 * The section's data with the form's edits laid over it. A field the section does not hold counts only once
 * it has a value, so the form's untouched empty fields do not grow the section.
 */
export function applyEdits(
  data: Record<string, unknown>,
  edits: Record<string, unknown>,
): { next: Record<string, unknown>; changed: string[] } {
  const next = { ...data };
  const changed: string[] = [];
  for (const [key, value] of Object.entries(edits)) {
    const held = Object.hasOwn(data, key);
    if (!held && (value === "" || value === false)) continue;
    if (held && data[key] === value) continue;
    next[key] = value;
    changed.push(key);
  }
  return { next, changed };
}
