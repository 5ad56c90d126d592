// A session bus and an unlocked gnome-keyring of a test's own, so that nothing reaches a real keyring.
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function startKeyring(home) {
  const env = { ...process.env, ...home.env };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const bus = spawn("dbus-daemon", ["--session", "--nofork", "--nopidfile", "--print-address=1"], {
    env,
    stdio: ["ignore", "pipe", "ignore"],
  });
  const address = await new Promise((resolve, reject) => {
    let text = "";
    bus.stdout.on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(text.split("\n")[0].trim());
    });
    bus.once("exit", () => reject(new Error("dbus-daemon ended")));
  });
  const keyringEnv = { ...env, DBUS_SESSION_BUS_ADDRESS: address };
  const keyring = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
    env: keyringEnv,
    stdio: ["pipe", "ignore", "ignore"],
  });
  keyring.stdin.end(randomBytes(18).toString("base64"));
  for (let i = 0; ; i++) {
    const owned = await new Promise((resolve) => {
      const probe = spawn(
        "dbus-send",
        ["--session", "--dest=org.freedesktop.DBus", "--print-reply", "/org/freedesktop/DBus",
         "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
        { env: keyringEnv, stdio: ["ignore", "pipe", "ignore"] },
      );
      let out = "";
      probe.stdout.on("data", (d) => (out += d));
      probe.once("exit", () => resolve(out.includes("boolean true")));
    });
    if (owned) break;
    if (i > 200) throw new Error("gnome-keyring did not come up");
    await sleep(50);
  }
  return {
    env: { DBUS_SESSION_BUS_ADDRESS: address },
    stop: () => {
      keyring.kill("SIGTERM");
      bus.kill("SIGTERM");
    },
  };
}
