// Starts the real orvanel-backend on a free loopback port with a throw-away SQLite file, for the tests where
// what the backend answers matters.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";

export const backendBinary =
  process.env.ORVANEL_BACKEND_BIN ?? join(__dirname, "../../build/backend/orvanel-backend");
export const haveBackend = existsSync(backendBinary);

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address() as { port: number };
      s.close(() => resolve(port));
    });
  });
}

export interface RunningBackend {
  baseUrl: string;
  stop(): Promise<void>;
}

/** The built browser copy of the sign-in callback page (the build's auth-callback folder). */
export const browserCallbackDir =
  process.env.ORVANEL_BROWSER_CALLBACK_DIR ?? join(dirname(backendBinary), "..", "auth-callback");

export async function startBackend(extraArgs: string[] = []): Promise<RunningBackend> {
  const dir = mkdtempSync(join(tmpdir(), "orvanel-pages-backend-"));
  const port = await freePort();
  const baseUrl = `http://127.0.0.1:${port}`;
  const log: string[] = [];
  const child: ChildProcess = spawn(
    backendBinary,
    ["--listen", baseUrl, "--sqlite", join(dir, "backend.db"), "--hash-ops", "1", "--hash-memory-kib", "8", ...extraArgs],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  child.stdout?.on("data", (d) => log.push(String(d)));
  child.stderr?.on("data", (d) => log.push(String(d)));
  const deadline = Date.now() + 20_000;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`orvanel-backend exited: ${log.join("")}`);
    try {
      await fetch(`${baseUrl}/api/v1/auth/verify`);
      break;
    } catch {
      if (Date.now() > deadline) throw new Error(`orvanel-backend did not answer: ${log.join("")}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  return {
    baseUrl,
    stop: async () => {
      if (child.exitCode === null) {
        const gone = new Promise((r) => child.once("exit", r));
        child.kill("SIGTERM");
        await gone;
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
