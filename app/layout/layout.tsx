import type { ReactNode } from "react";
import { Toaster } from "@/components/ui/sonner";
import { CloudQuestionHost } from "../cloud/cloud-question-host";
import { PageErrorBoundary } from "../error/page";
import { AuthProvider } from "../lib/auth";
import { storedProfileSources } from "../profile/statement-items";
import { ProfileDataProvider } from "../statement/statement-store";
import { DataClaimGate } from "./data-claim-gate";
import { DeepLinkHandler } from "./deep-link-handler";
import { KeyringNotice } from "./keyring-notice";
import { UpdatePrompt } from "./update-prompt";

/** Wraps every page of every document; shared services and providers live here for the document's life. */
export function RootLayout({ children }: { children: ReactNode }) {
  return (
    <AuthProvider>
      <DataClaimGate>
        <ProfileDataProvider seed={storedProfileSources}>
          <PageErrorBoundary>{children}</PageErrorBoundary>
          <Toaster />
          <CloudQuestionHost />
          <UpdatePrompt />
          <DeepLinkHandler />
          <KeyringNotice />
        </ProfileDataProvider>
      </DataClaimGate>
    </AuthProvider>
  );
}
