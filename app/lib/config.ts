// Build settings, shared with the host's build.
declare const __ORVANEL_BACKEND_BASE_URL__: string;
declare const __ORVANEL_DESKTOP_MARKER__: string;
declare const __ORVANEL_E2E__: boolean;

// Only the automation build (real-window tests) lets the host name the test's own backend on a free port.
const testBackend = __ORVANEL_E2E__
  ? (window as { __ORVANEL_TEST_BACKEND_BASE_URL__?: string }).__ORVANEL_TEST_BACKEND_BASE_URL__
  : undefined;

/** The backend service's base URL, without a trailing slash. */
export const backendBaseUrl: string = testBackend ?? __ORVANEL_BACKEND_BASE_URL__;
/** The `source` the provider sign-in is started with, so that it ends at the callback page. */
export const DESKTOP_MARKER: string = __ORVANEL_DESKTOP_MARKER__;
