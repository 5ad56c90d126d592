// Checks the release feed once per document and offers a newer version.
import { useEffect, useState } from "react";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { getInvoke } from "@/lib/bridge";
import { shellApi } from "@/lib/shell";

interface DownloadEvent {
  event: "Started" | "Progress" | "Finished";
  data?: { contentLength?: number; chunkLength?: number };
}

export interface AvailableUpdate {
  version: string;
  downloadAndInstall(onEvent: (e: DownloadEvent) => void): Promise<unknown>;
}

export function UpdatePrompt() {
  const [update, setUpdate] = useState<AvailableUpdate | null>(null);
  const [shown, setShown] = useState(false);
  const [downloading, setDownloading] = useState(false);

  useEffect(() => {
    let live = true;
    (async () => {
      try {
        const found = (await shellApi()?.updater?.check()) as AvailableUpdate | null | undefined;
        if (!found) {
          console.log("No updates available");
          return;
        }
        if (!live) return;
        setUpdate(found);
        setShown(true);
      } catch (e) {
        console.warn("Update check failed:", e);
      }
    })();
    return () => {
      live = false;
    };
  }, []);

  async function install() {
    if (!update) return;
    setDownloading(true);
    try {
      await update.downloadAndInstall((e) => {
        if (e.event === "Started") console.log("Update download started");
        else if (e.event === "Progress") console.log("Update downloaded", e.data?.chunkLength ?? 0, "bytes");
        else if (e.event === "Finished") console.log("Update download finished");
      });
      await getInvoke()("plugin:process|restart");
    } catch (e) {
      console.error("Update failed:", e);
    } finally {
      setDownloading(false);
    }
  }

  if (!shown || !update) return null;
  return (
    <Card data-testid="update-prompt" className="fixed right-4 bottom-4 z-50 w-80 shadow-lg">
      <CardHeader>
        <CardTitle>Update Available!</CardTitle>
        <CardDescription>Version {update.version} is ready to install</CardDescription>
      </CardHeader>
      <CardContent className="flex gap-2">
        <Button disabled={downloading} onClick={install}>
          {downloading ? "Downloading..." : "Update Now"}
        </Button>
        <Button variant="outline" onClick={() => setShown(false)}>
          Remind me later
        </Button>
      </CardContent>
    </Card>
  );
}
