// The global shell API object that the desktop shell injects into every page before the page's scripts run.
// Only the parts the pages use are typed here.

/** Name of the global object on `window`. */
export const SHELL_GLOBAL = "__ORVANEL__";

export type InvokeArgs = Record<string, unknown>;
export type Invoke = <T = unknown>(command: string, args?: InvokeArgs) => Promise<T>;

export interface ShellHttpInit {
  method?: string;
  headers?: Record<string, string>;
  body?: string;
  signal?: AbortSignal;
}

/** The answer of the shell's HTTP bridge: the parts of a fetch Response the pages read. */
export interface HttpAnswer {
  status: number;
  statusText: string;
  headers: Headers;
  text(): Promise<string>;
}

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

/** A call whose bytes go as a request body beside it; `onTaken` hears the bytes the host has taken. */
export type Upload = <T = unknown>(
  command: string,
  args: InvokeArgs,
  body: Blob,
  onTaken?: (taken: number) => void,
) => Promise<T>;

export interface ShellApi {
  core: { invoke: Invoke; upload?: Upload };
  event?: {
    listen<T = unknown>(event: string, handler: (e: ShellEvent<T>) => void): Promise<() => void>;
  };
  deepLink?: {
    getCurrent(): Promise<string[] | null>;
    onOpenUrl(handler: (urls: string[]) => void): Promise<() => void>;
    isRegistered?(scheme: string): Promise<boolean>;
    register?(scheme: string): Promise<void>;
  };
  http?: { fetch(url: string, init?: ShellHttpInit): Promise<HttpAnswer> };
  shell?: { open(url: string): Promise<void> };
  updater?: { check(): Promise<unknown> };
}

declare global {
  interface Window {
    [SHELL_GLOBAL]?: ShellApi;
  }
}

/** The shell's global object, or undefined when the page runs outside the shell. */
export function shellApi(): ShellApi | undefined {
  return typeof window === "undefined" ? undefined : window[SHELL_GLOBAL];
}

/** The shell's global object; fails when the page runs outside the shell (which never happens in the program). */
export function requireShell(): ShellApi {
  const api = shellApi();
  if (!api) throw new Error("The desktop shell is not available");
  return api;
}
