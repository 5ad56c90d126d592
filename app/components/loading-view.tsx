import type { ReactNode } from "react";
import { Spinner } from "@/components/ui/spinner";

/** The whole-window waiting view: a spinner and "Loading...", with an optional note under them. */
export function LoadingView({ children }: { children?: ReactNode }) {
  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-4 text-muted-foreground">
      <div className="flex items-center gap-2">
        <Spinner className="size-6" />
        <span>Loading...</span>
      </div>
      {children}
    </main>
  );
}
