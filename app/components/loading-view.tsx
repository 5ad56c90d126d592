import { Spinner } from "@/components/ui/spinner";

/** The whole-window waiting view: a spinner and "Loading...". */
export function LoadingView() {
  return (
    <div className="flex min-h-screen items-center justify-center gap-2 text-muted-foreground">
      <Spinner className="size-6" />
      <span>Loading...</span>
    </div>
  );
}
