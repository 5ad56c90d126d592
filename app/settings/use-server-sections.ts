// Whether the account holds sections on the server, asked afresh each time the storage card opens: the
// storage mode alone cannot say, since "Sync Profile to Sections" uploads in local mode too.
import { useEffect, useState } from "react";
import type { ApiClient } from "@/lib/api-client";
import { createSectionsClient } from "@/lib/sections";

export type ServerSections = { kind: "checking" } | { kind: "stored"; count: number } | { kind: "unreachable" };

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
        ({ sections }) => live && setState({ kind: "stored", count: Array.isArray(sections) ? sections.length : 0 }),
        (e: unknown) => {
          console.warn("Could not list the own sections:", e instanceof Error ? e.message : String(e));
          if (live) setState({ kind: "unreachable" });
        },
      );
    return () => {
      live = false;
    };
  }, [client, active, again]);
  return state;
}
