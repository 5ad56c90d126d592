// The Activity History tab: the account events the backend records, newest first as the backend orders
// them. Rows about sections and shares lead to the tab where those live.
import { ChevronRightIcon } from "lucide-react";
import { useEffect, useState } from "react";
import type { TabPageProps } from "@/lib/tab-page";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { apiClient } from "@/lib/api";
import { apiPaths, type ApiClient } from "@/lib/api-client";
import { getApiErrorMessage } from "@/lib/failure-text";
import { loadDocument } from "@/lib/router";
import { cn } from "@/lib/utils";
import { activityTarget, eventLabel, timeSince, type ActivityItem } from "./activity-model";

async function fetchActivity(client: ApiClient): Promise<ActivityItem[]> {
  try {
    const answer = await client.request(apiPaths.activity);
    if (answer.status < 200 || answer.status > 299) {
      console.error("Failed to load activity:", answer.status);
      return [];
    }
    const body = JSON.parse(await answer.text()) as { activities?: unknown } | null;
    return Array.isArray(body?.activities) ? (body.activities as ActivityItem[]) : [];
  } catch (e) {
    console.error("Failed to load activity:", getApiErrorMessage(e));
    return [];
  }
}

const capitalised = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

const shown = (value: unknown): string | null =>
  typeof value === "string" || typeof value === "number" ? String(value) : null;

export function ActivityHistory({ client = apiClient }: Partial<TabPageProps> & { client?: ApiClient } = {}) {
  const [items, setItems] = useState<ActivityItem[] | null>(null);

  useEffect(() => {
    let live = true;
    void fetchActivity(client).then((list) => live && setItems(list));
    return () => {
      live = false;
    };
  }, [client]);

  if (items === null) {
    return (
      <div className="space-y-2">
        <h1 className="text-2xl font-semibold">Activity History</h1>
        <p className="text-sm text-muted-foreground">Loading...</p>
      </div>
    );
  }

  return (
    <div className="space-y-4">
      <div className="space-y-1">
        <h1 className="text-2xl font-semibold">Activity History</h1>
        <p className="text-sm text-muted-foreground">Recent activity on your account</p>
      </div>
      {items.length === 0 ? (
        <Card>
          <CardHeader>
            <CardTitle>No recent activity</CardTitle>
            <CardDescription>Activity will appear here when you:</CardDescription>
          </CardHeader>
          <CardContent>
            <ul className="space-y-1 text-sm text-muted-foreground">
              <li>• Sign in or out</li>
              <li>• Update your information profile</li>
              <li>• Share sections with others</li>
              <li>• Upload or modify documents</li>
              <li>• Change your password</li>
            </ul>
          </CardContent>
        </Card>
      ) : (
        <ul className="divide-y border">
          {items.map((item, i) => (
            <ActivityRow key={item.id ?? i} item={item} />
          ))}
        </ul>
      )}
    </div>
  );
}

function ActivityRow({ item }: { item: ActivityItem }) {
  const target = activityTarget(item);
  const metadata = item.metadata ?? {};
  const section = shown(metadata.sectionName);
  const email = shown(metadata.email);
  const provider = shown(metadata.provider);
  const ip = typeof item.ipAddress === "string" && item.ipAddress !== "" ? item.ipAddress : null;
  const body = (
    <>
      <div className="min-w-0 flex-1 space-y-0.5">
        <p className="text-sm font-medium">{eventLabel(item.eventType)}</p>
        {section !== null && <p className="text-sm text-muted-foreground">Section: {section}</p>}
        {email !== null && <p className="text-sm text-muted-foreground">User: {email}</p>}
        {provider !== null && <p className="text-sm text-muted-foreground">Provider: {capitalised(provider)}</p>}
        {ip !== null && <p className="font-mono text-xs text-muted-foreground">{ip}</p>}
      </div>
      <span className="shrink-0 text-xs text-muted-foreground">{timeSince(item.createdAt)}</span>
      {target && (
        <ChevronRightIcon className="size-4 shrink-0 opacity-0 group-hover:opacity-100" aria-hidden />
      )}
    </>
  );
  const rowClass = "group flex w-full items-start gap-3 px-4 py-3 text-left";
  return (
    <li>
      {target ? (
        <button type="button" className={cn(rowClass, "hover:bg-accent")} onClick={() => loadDocument(target)}>
          {body}
        </button>
      ) : (
        <div className={rowClass}>{body}</div>
      )}
    </li>
  );
}
