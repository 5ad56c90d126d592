// Pieces the sharing tab, the share dialog, the viewer and the shared-with-me page have in common.
import { EyeIcon, PenIcon } from "lucide-react";
import { useCallback, useEffect, useState, type ReactNode } from "react";
import { Badge } from "@/components/ui/badge";
import { failureText } from "@/lib/failure-text";
import { rewrapDekForRecipient } from "@/lib/section-crypto";

/** `estate_planning` reads Estate Planning. */
export function sectionLabel(sectionName: string): string {
  return sectionName.replace(/_/g, " ").replace(/(^|\s)(\S)/g, (_, space: string, c: string) => space + c.toUpperCase());
}

/** "1 section" / "2 sections". */
export const sectionCount = (n: number) => `${n} section${n === 1 ? "" : "s"}`;

/** Items grouped by a key, groups in order of first appearance. */
export function groupBy<T>(items: T[], key: (t: T) => string): [string, T[]][] {
  const groups = new Map<string, T[]>();
  for (const item of items) {
    const k = key(item);
    if (!groups.has(k)) groups.set(k, []);
    groups.get(k)!.push(item);
  }
  return [...groups];
}

/** The set with `item` in it (`on`) or out of it, as a new set. */
export function withMember<T>(set: ReadonlySet<T>, item: T, on: boolean): Set<T> {
  const next = new Set(set);
  if (on) next.add(item);
  else next.delete(item);
  return next;
}

/** One of the tab's lists under its heading; "Loading..." in its place while the tab loads. */
export function ListSection({ title, loading, children }: { title: string; loading: boolean; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-3">
      <h2 className="text-lg font-semibold">{title}</h2>
      {loading ? <p className="text-sm text-muted-foreground">Loading...</p> : children}
    </section>
  );
}

export function RoleBadge({ role }: { role: string }) {
  return role === "viewer" ? (
    <Badge variant="secondary">
      <EyeIcon />
      Viewer
    </Badge>
  ) : (
    <Badge variant="secondary">
      <PenIcon />
      Suggester
    </Badge>
  );
}

export interface SectionKeys {
  sectionId: string;
  encryptedDek: string;
  dekNonce: string;
}

/** Re-wraps each section's data key for the recipient, all at once, answering in the order given. */
export function wrapDeksForRecipient(
  sections: SectionKeys[],
  recipientPublicKey: string,
): Promise<{ sectionId: string; encryptedDek: string }[]> {
  return Promise.all(
    sections.map(async (s) => ({
      sectionId: s.sectionId,
      encryptedDek: await rewrapDekForRecipient(s, recipientPublicKey),
    })),
  );
}

/** Runs `fetch` on opening and on each `load`, keeping the loading flag and the failure's text. */
export function useLoader(fetch: () => Promise<void>) {
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const load = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      await fetch();
    } catch (e) {
      setError(failureText(e));
    } finally {
      setLoading(false);
    }
  }, [fetch]);
  useEffect(() => {
    void load();
  }, [load]);
  return { loading, setLoading, error, setError, load };
}
