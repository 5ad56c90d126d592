// Build settings, shared with the host's build.
declare const __ORVANEL_BACKEND_BASE_URL__: string;
declare const __ORVANEL_DESKTOP_MARKER__: string;

/** The backend service's base URL, without a trailing slash. */
export const backendBaseUrl: string = __ORVANEL_BACKEND_BASE_URL__;
/** The `source` the provider sign-in is started with, so that it ends at the callback page. */
export const DESKTOP_MARKER: string = __ORVANEL_DESKTOP_MARKER__;
