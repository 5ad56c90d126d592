// A stand-in for the desktop shell's global object: records every command and keeps a credential store in
// memory with the host's own failure texts.
import { SHELL_GLOBAL, type HttpAnswer, type ShellApi, type ShellHttpInit } from "@/lib/shell";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeShell {
  calls: { command: string; args: Record<string, unknown> }[];
  credentials: Map<string, string>;
  handlers: Record<string, Handler>;
  /** When set, store_credential rejects as a locked or full store would. */
  refuseWrites: boolean;
  /** When set, every credential command rejects as the host does when the keyring is not running. */
  keyringGone: boolean;
  httpFetch?: (url: string, init: ShellHttpInit) => Promise<HttpAnswer>;
  commands(): string[];
}

const entryKey = (a: Record<string, unknown>) => `${a.service}\u0000${a.account}`;
const NO_ENTRY = "No matching entry found in secure storage";
const NO_ACCESS =
  "Couldn't access platform secure storage: The name org.freedesktop.secrets was not provided by any .service files";

export function installFakeShell(handlers: Record<string, Handler> = {}): FakeShell {
  const fake: FakeShell = {
    calls: [],
    credentials: new Map(),
    handlers,
    refuseWrites: false,
    keyringGone: false,
    commands: () => fake.calls.map((c) => c.command),
  };
  const builtin: Record<string, Handler> = {
    store_credential: (a) => {
      if (fake.keyringGone) throw `Failed to store credential: ${NO_ACCESS}`;
      if (fake.refuseWrites) throw "Failed to store credential: the credential store is locked";
      fake.credentials.set(entryKey(a), String(a.password));
      return null;
    },
    get_credential: (a) => {
      if (fake.keyringGone) throw `Failed to retrieve credential: ${NO_ACCESS}`;
      const v = fake.credentials.get(entryKey(a));
      if (v === undefined) throw `Failed to retrieve credential: ${NO_ENTRY}`;
      return v;
    },
    delete_credential: (a) => {
      if (fake.keyringGone) throw `Failed to delete credential: ${NO_ACCESS}`;
      if (!fake.credentials.delete(entryKey(a))) throw `Failed to delete credential: ${NO_ENTRY}`;
      return null;
    },
    // An unclaimed computer: whoever signs in claims its data.
    claim_local_data_cmd: (a) => ({ ours: true, owner_email: a.email }),
    local_data_owner_cmd: () => null,
    // The host's deletion of this computer's data takes every credential of the program with it.
    delete_local_data_cmd: () => {
      fake.credentials.clear();
      return null;
    },
  };
  const api: ShellApi = {
    core: {
      invoke: async <T,>(command: string, args: Record<string, unknown> = {}) => {
        fake.calls.push({ command, args });
        const h = fake.handlers[command] ?? builtin[command];
        if (!h) throw `Command ${command} not found`;
        return (await h(args)) as T;
      },
      // The body's bytes reach the handler as the record's `fileBytes`, as the host reads the two together.
      upload: async <T,>(command: string, args: Record<string, unknown>, body: Blob, onTaken?: (n: number) => void) => {
        const fileBytes = Array.from(new Uint8Array(await body.arrayBuffer()));
        const record = { fileBytes, ...(args.args as Record<string, unknown>) };
        const seen = { ...args, args: record };
        fake.calls.push({ command, args: seen });
        const h = fake.handlers[command] ?? builtin[command];
        if (!h) throw `Command ${command} not found`;
        onTaken?.(fileBytes.length);
        return (await h(seen)) as T;
      },
    },
    http: {
      fetch: (url, init = {}) => {
        if (!fake.httpFetch) throw new Error("no HTTP bridge in this test");
        return fake.httpFetch(url, init);
      },
    },
  };
  window[SHELL_GLOBAL] = api;
  return fake;
}

export function removeFakeShell(): void {
  delete window[SHELL_GLOBAL];
}

/** The credential entry of a secure-store key name. */
export const storeEntry = (key: string) => `Orvanel:${key}\u0000default_user`;
