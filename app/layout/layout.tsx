import type { ReactNode } from "react";
import { Toaster } from "@/components/ui/sonner";

/** Wraps every page of every document; shared services and providers live here for the document's life. */
export function RootLayout({ children }: { children: ReactNode }) {
  return (
    <>
      {children}
      <Toaster />
    </>
  );
}
