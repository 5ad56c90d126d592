// The callback page as the system browser shows it. The browser is not where the user logs in: "Return to
// Login" there would lead to the backend's own root, which has no page, so instead it says where the login is.
import { useCallback, useState } from "react";
import { Card, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { CallbackView } from "./callback-view";

export const RETURN_TITLE = "Return to Orvanel";
export const RETURN_TEXT = "Log in again in the Orvanel window. You can close this tab.";

const go = (to: string) => window.location.assign(to);

export function BrowserCallbackPage({ search }: { search: string }) {
  const [returned, setReturned] = useState(false);
  // The browser copy never signs in by itself, so the only way on from here is back to the login.
  const navigate = useCallback((to: string) => (to === "/" ? setReturned(true) : go(to)), []);
  if (returned) {
    return (
      <main className="flex min-h-svh items-center justify-center bg-muted p-6">
        <Card className="w-full max-w-md">
          <CardHeader className="text-center">
            <CardTitle>{RETURN_TITLE}</CardTitle>
            <CardDescription>{RETURN_TEXT}</CardDescription>
          </CardHeader>
        </Card>
      </main>
    );
  }
  return <CallbackView search={search} navigate={navigate} openLink={go} />;
}
