// Whether the account holds sections on the server, asked afresh each time the storage card opens: the
// storage mode alone cannot say, since "Sync Profile to Sections" uploads in local mode too.
import { useEffect, useState } from "react";
import type { ApiClient } from "@/lib/api-client";
import { failureText } from "@/lib/failure-text";
import { createSectionsClient } from "@/lib/sections";
import { sectionLabel } from "@/section-sharing/sharing-common";

/** `names`: the sections' labels, each once, in order. */
export type ServerSections =
  | { kind: "checking" }
  | { kind: "stored"; count: number; names: string[] }
  | { kind: "unreachable" };

function stored(sections: unknown): ServerSections {
  const list = Array.isArray(sections) ? (sections as { sectionName?: unknown }[]) : [];
  const names = new Set(list.map((s) => (typeof s?.sectionName === "string" ? sectionLabel(s.sectionName) : "")));
  names.delete("");
  return { kind: "stored", count: list.length, names: [...names].sort((a, b) => a.localeCompare(b)) };
}

/** The own sections on the server (the whole-profile copy counted too) while `active`; `again` asks anew. */
export function useServerSections(client: ApiClient, active: boolean, again: number): ServerSections {
  const [state, setState] = useState<ServerSections>({ kind: "checking" });
  useEffect(() => {
    if (!active) return;
    let live = true;
    setState({ kind: "checking" });
    createSectionsClient(client)
      .getMySections()
      .then(
        ({ sections }) => live && setState(stored(sections)),
        (e: unknown) => {
          console.warn("Could not list the own sections:", failureText(e));
          if (live) setState({ kind: "unreachable" });
        },
      );
    return () => {
      live = false;
    };
  }, [client, active, again]);
  return state;
}
