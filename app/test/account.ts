// The test backend for one test file, a fresh account on it and a client signed in to it through the fake
// shell (whose HTTP bridge must send requests with the test's own fetch).
import { afterAll, beforeAll } from "vitest";
import { ApiClient } from "@/lib/api-client";
import { startBackend, type RunningBackend } from "./backend";

const nodeFetch = globalThis.fetch.bind(globalThis);
const PUBLIC_KEY = Buffer.alloc(32, 5).toString("base64");
let n = 0;

export async function signUp(baseUrl: string): Promise<{ client: ApiClient; email: string }> {
  const email = `account${++n}.${Date.now()}@example.test`;
  const password = `correct horse ${email}`;
  const client = new ApiClient({ baseUrl, pageFetch: nodeFetch });
  const res = await client.pageRequest("/api/v1/auth/register", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email, password, publicKey: PUBLIC_KEY, firstName: "Test", lastName: "User" }),
  });
  if (!res.ok) throw new Error(`register: ${res.status} ${await res.text()}`);
  await client.login(email, password);
  return { client, email };
}

/**
 * Starts the backend (with `extraArgs` on its command line) before the file's or block's tests and stops it
 * after them. The answer stands for that backend while those tests run.
 */
export function useTestBackend(extraArgs: string[] = []): RunningBackend {
  let running: RunningBackend | undefined;
  beforeAll(async () => {
    running = await startBackend(extraArgs);
  }, 30_000);
  afterAll(async () => {
    await running?.stop();
  });
  return {
    get baseUrl() {
      if (!running) throw new Error("the test backend is not running");
      return running.baseUrl;
    },
    stop: async () => {
      await running?.stop();
    },
  };
}
