// Keeps this computer's data closed while it is not the signed-in account's: the page gives way to the
// other account's view, or to the text of a claim that could not be made.
import type { ReactNode } from "react";
import { ClaimFailedView, ForeignDataView } from "@/components/auth/foreign-data-view";
import { useDataClaim } from "@/lib/auth";

export function DataClaimGate({ children }: { children: ReactNode }) {
  const claim = useDataClaim();
  if (claim.owner !== null) {
    return <ForeignDataView ownerEmail={claim.owner} onSignOut={claim.signOut} onRemove={claim.remove} />;
  }
  if (claim.failure !== null) {
    return <ClaimFailedView message={claim.failure} onRetry={claim.retry} onSignOut={claim.signOut} />;
  }
  return children;
}
