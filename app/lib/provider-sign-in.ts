// The start of an Apple or Google sign-in: the backend runs it in the system browser, and it comes back as an
// orvanel:// link that carries the one-time state handed out here.
import { apiClient } from "./api";
import { openInSystemBrowser } from "./bridge";
import { createClientState } from "./oauth-state";

export type Provider = "apple" | "google";

export function providerStartUrl(provider: Provider, clientState: string): string {
  return `${apiClient.providerSignInUrl(provider)}&clientState=${encodeURIComponent(clientState)}`;
}

/** Opens the provider's sign-in in the system browser; a URL that cannot be opened is only logged. */
export async function startProviderSignIn(provider: Provider): Promise<void> {
  const url = providerStartUrl(provider, createClientState());
  console.log(`Opening the ${provider} sign-in in the system browser`);
  try {
    await openInSystemBrowser(url);
  } catch (e) {
    console.error(`Could not open the ${provider} sign-in:`, e);
  }
}
