// The end of a provider sign-in. The same view serves the program's window and, built on its own, the system
// browser where the provider's flow actually ends (the backend serves that copy); the browser copy has no
// shell, so it only hands the tokens to the program as an orvanel:// link.
import { CircleXIcon } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { LoadingView } from "@/components/loading-view";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Spinner } from "@/components/ui/spinner";
import { DESKTOP_MARKER } from "@/lib/config";
import { failureText } from "@/lib/failure-text";

export const MISSING_TOKENS = "Missing authentication tokens from provider";
export const NOT_VERIFIED = "Unable to verify your account. Please try again.";
export const SOMETHING_WRONG = "Something went wrong. Please try logging in again.";
export const APP_DID_NOT_OPEN = "If the app didn't open, please ensure Orvanel is installed.";
export const ACCOUNT_EXISTS = "An account with this e-mail already exists. Sign in with your password.";
const APP_OPEN_GRACE_MS = 2000;
const HOME_DELAY_MS = 500;

/** The link that hands a sign-in to the program; every value percent-encoded as a URI component. */
export function appLink(accessToken: string, refreshToken: string, clientState: string | null): string {
  let link =
    `orvanel://auth/callback?accessToken=${encodeURIComponent(accessToken)}` +
    `&refreshToken=${encodeURIComponent(refreshToken)}`;
  if (clientState) link += `&clientState=${encodeURIComponent(clientState)}`;
  return link;
}

export interface CallbackViewProps {
  /** The page's query text. */
  search: string;
  /** Signs in inside the program; true when the backend confirmed the user. Absent in the browser copy. */
  complete?: (accessToken: string, refreshToken: string) => Promise<boolean>;
  navigate(to: string): void;
  /** Leaves the page for the program's link (a new document). */
  openLink(link: string): void;
}

export function CallbackView({ search, complete, navigate, openLink }: CallbackViewProps) {
  const [phase, setPhase] = useState<"loading" | "working" | "error">("loading");
  const [error, setError] = useState("");
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    const timers: ReturnType<typeof setTimeout>[] = [];
    const fail = (message: string) => {
      setError(message);
      setPhase("error");
    };
    void (async () => {
      try {
        // The document's first view ("Loading...") stays until the page has taken over.
        await Promise.resolve();
        const query = new URLSearchParams(search);
        setPhase("working");
        // The backend refuses a provider's e-mail that belongs to a password account it was never linked to.
        if (query.get("error") === "account_exists") return fail(ACCOUNT_EXISTS);
        const accessToken = query.get("accessToken");
        const refreshToken = query.get("refreshToken");
        if (!accessToken || !refreshToken) return fail(MISSING_TOKENS);
        if (query.get("source") === DESKTOP_MARKER) {
          // The tokens leave the address before the program is opened, so the history does not keep them.
          window.history.replaceState(null, "", window.location.pathname);
          console.log("Opening the desktop app to finish the sign-in");
          openLink(appLink(accessToken, refreshToken, query.get("clientState")));
          timers.push(setTimeout(() => fail(APP_DID_NOT_OPEN), APP_OPEN_GRACE_MS));
          return;
        }
        if (!complete) return fail(SOMETHING_WRONG);
        if (await complete(accessToken, refreshToken)) timers.push(setTimeout(() => navigate("/home"), HOME_DELAY_MS));
        else fail(NOT_VERIFIED);
      } catch (e) {
        console.error("Sign-in callback failed:", failureText(e));
        fail(SOMETHING_WRONG);
      }
    })();
    // Runs once per page: the grace timer must survive a development re-mount, so it is not cleared here.
  }, [search, complete, navigate, openLink]);

  if (phase === "loading") return <LoadingView />;
  if (phase === "error") {
    return (
      <main className="flex min-h-svh items-center justify-center bg-muted p-6">
        <Card className="w-full max-w-md border-destructive">
          <CardHeader className="items-center text-center">
            <CircleXIcon className="mx-auto size-10 text-destructive" aria-hidden />
            <CardTitle className="text-destructive">Authentication Failed</CardTitle>
            <CardDescription>{error}</CardDescription>
          </CardHeader>
          <CardContent className="flex justify-center">
            <Button onClick={() => navigate("/")}>Return to Login</Button>
          </CardContent>
        </Card>
      </main>
    );
  }
  return (
    <main className="flex min-h-svh flex-col items-center justify-center gap-3 bg-muted p-6 text-center">
      <Spinner className="size-8" />
      <h1 className="text-lg font-semibold">Signing you in...</h1>
      <p className="text-sm text-muted-foreground">Please wait while we complete your authentication</p>
    </main>
  );
}
