// What stands in place of a page that fails while rendering.
import { CircleAlertIcon } from "lucide-react";
import { Component, useEffect, type ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { loadDocument } from "@/lib/router";

export function ErrorPage({ error, reset }: { error: unknown; reset(): void }) {
  useEffect(() => {
    console.error("Application error:", error);
  }, [error]);
  return (
    <main className="flex min-h-svh items-center justify-center bg-muted p-6">
      <Card className="w-full max-w-md border-destructive">
        <CardHeader className="items-center text-center">
          <CircleAlertIcon className="mx-auto size-10 text-destructive" aria-hidden />
          <CardTitle className="text-destructive">Something went wrong</CardTitle>
          <CardDescription>An error occurred while loading the application</CardDescription>
        </CardHeader>
        <CardContent className="flex justify-center gap-2">
          <Button onClick={reset}>Try Again</Button>
          <Button variant="outline" onClick={() => loadDocument("/")}>
            Return to Login
          </Button>
        </CardContent>
      </Card>
    </main>
  );
}

/** Shows `ErrorPage` in place of its children when they fail to render; "Try Again" renders them anew. */
export class PageErrorBoundary extends Component<{ children: ReactNode }, { failure: { error: unknown } | null }> {
  state: { failure: { error: unknown } | null } = { failure: null };

  static getDerivedStateFromError(error: unknown) {
    return { failure: { error } };
  }

  render() {
    if (this.state.failure)
      return <ErrorPage error={this.state.failure.error} reset={() => this.setState({ failure: null })} />;
    return this.props.children;
  }
}
