// The real orvanel-backend on a free loopback port with a throw-away SQLite file, serving the browser's copy
// of the sign-in callback page as scripts/run starts it; optionally with Google sign-in pointed at the fake
// OpenID provider (orvanel-fake-oidc).
import { spawn } from "node:child_process";
import path from "node:path";

import { buildDir, freePort } from "./harness.mjs";

const backendBinary = path.join(buildDir, "backend", "orvanel-backend");
const fakeOidcBinary = path.join(buildDir, "backend", "tests", "orvanel-fake-oidc");

function collect(child) {
  const log = [];
  child.stdout.on("data", (d) => log.push(String(d)));
  child.stderr.on("data", (d) => log.push(String(d)));
  return log;
}

async function ended(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise((r) => child.once("exit", r));
  child.kill("SIGTERM");
  await gone;
}

// The fake provider (on `port`, else a free one): answers its issuer URL and a stop function. The issuer is
// part of each account's provider identity, so a provider started again on the same port signs in the same.
async function startFakeOidc({ email, port }) {
  const args = ["--email", email, ...(port ? ["--port", String(port)] : [])];
  const child = spawn(fakeOidcBinary, args, { stdio: ["pipe", "pipe", "pipe"] });
  const log = collect(child);
  const issuer = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`orvanel-fake-oidc did not start: ${log.join("")}`)), 20000);
    child.stdout.on("data", () => {
      const line = /^issuer (\S+)$/m.exec(log.join(""));
      if (line) {
        clearTimeout(timer);
        resolve(line[1]);
      }
    });
    child.once("exit", () => reject(new Error(`orvanel-fake-oidc ended: ${log.join("")}`)));
  });
  return { issuer, stop: () => ended(child) };
}

// libfaketime moves the clock of the process it is preloaded into; the thread-safe build, since the backend
// has many threads. Monotonic clocks stay true, so that time-outs still work.
const fakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";

// Answers { baseUrl, port, log, stop }. `baseUrl` is the address the program is given (localhost, as a
// developer's backend is reached); the service itself listens on 127.0.0.1. `port` starts it again where a
// program already looks for it, and `providerPort` its provider where the accounts' identities name it;
// `clockAhead` ("+2h") runs it that far in the future.
export async function startBackend({ dir, providerEmail, port: wantedPort, providerPort, clockAhead } = {}) {
  const port = wantedPort ?? (await freePort());
  const args = [
    "--listen", `http://127.0.0.1:${port}`,
    "--public-url", `http://localhost:${port}`,
    "--sqlite", path.join(dir, "backend.db"),
    "--callback-dir", path.join(buildDir, "auth-callback"),
    // Cheap password hashes: the tests measure nothing.
    "--hash-ops", "1", "--hash-memory-kib", "8",
  ];
  const env = { ...process.env };
  if (clockAhead) Object.assign(env, { LD_PRELOAD: fakeTime, FAKETIME: clockAhead, FAKETIME_DONT_FAKE_MONOTONIC: "1" });
  let provider = null;
  if (providerEmail) {
    provider = await startFakeOidc({ email: providerEmail, port: providerPort });
    args.push("--google-issuer", provider.issuer, "--google-client-id", "orvanel-client");
    env.ORVANEL_BACKEND_GOOGLE_CLIENT_SECRET = "provider-secret";
  }
  const child = spawn(backendBinary, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  const log = collect(child);
  const baseUrl = `http://localhost:${port}`;
  const stop = async () => {
    await ended(child);
    if (provider) await provider.stop();
  };
  for (const end = Date.now() + 20000; ; ) {
    if (child.exitCode !== null) {
      await stop();
      throw new Error(`orvanel-backend ended: ${log.join("")}`);
    }
    try {
      if ((await fetch(`${baseUrl}/api/v1/health`)).ok) break;
    } catch {
      // not listening yet
    }
    if (Date.now() > end) {
      await stop();
      throw new Error(`orvanel-backend did not answer: ${log.join("")}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  return { baseUrl, port, providerPort: provider ? Number(new URL(provider.issuer).port) : undefined, log, stop };
}
