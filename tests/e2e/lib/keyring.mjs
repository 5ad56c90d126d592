// A session bus and an unlocked gnome-keyring of a test's own, so that nothing reaches a real keyring.
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import fs from "node:fs";
import path from "node:path";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A session bus that starts no services but those of `serviceDir`: a keyring that a test ended stays gone
// until it starts one.
const bareBus = (serviceDir) => `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  ${serviceDir ? `<servicedir>${serviceDir}</servicedir>` : ""}
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
`;
const SYSTEM_SERVICES = "/usr/share/dbus-1/services";

function nameOwned(env, name) {
  return new Promise((resolve) => {
    const probe = spawn(
      "dbus-send",
      ["--session", "--dest=org.freedesktop.DBus", "--print-reply", "/org/freedesktop/DBus",
       "org.freedesktop.DBus.NameHasOwner", `string:${name}`],
      { env, stdio: ["ignore", "pipe", "ignore"] },
    );
    let out = "";
    probe.stdout.on("data", (d) => (out += d));
    probe.once("exit", () => resolve(out.includes("boolean true")));
  });
}

const keyringOwned = (env) => nameOwned(env, "org.freedesktop.secrets");

// `activation: false`: the bus starts no keyring by itself, so that `kill` leaves none until `restart`; a list
// of service names instead: the bus starts those of the system's services alone (the keyring's prompter).
export async function startKeyring(home, { activation = true } = {}) {
  const env = { ...process.env, ...home.env };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const busArgs = ["--nofork", "--nopidfile", "--print-address=1"];
  if (activation) {
    busArgs.unshift("--session");
  } else {
    const config = path.join(home.dir, "bare-bus.conf");
    let serviceDir = null;
    if (Array.isArray(activation)) {
      serviceDir = path.join(home.dir, "bus-services");
      fs.mkdirSync(serviceDir, { recursive: true });
      for (const name of activation) {
        fs.copyFileSync(path.join(SYSTEM_SERVICES, `${name}.service`), path.join(serviceDir, `${name}.service`));
      }
    }
    fs.writeFileSync(config, bareBus(serviceDir));
    busArgs.unshift(`--config-file=${config}`);
  }
  const bus = spawn("dbus-daemon", busArgs, { env, stdio: ["ignore", "pipe", "ignore"] });
  const address = await new Promise((resolve, reject) => {
    let text = "";
    bus.stdout.on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(text.split("\n")[0].trim());
    });
    bus.once("exit", () => reject(new Error("dbus-daemon ended")));
  });
  const keyringEnv = { ...env, DBUS_SESSION_BUS_ADDRESS: address };
  // The login keyring's password, so that a restarted daemon unlocks the same keyring.
  const password = randomBytes(18).toString("base64");
  let keyring;
  const up = async () => {
    keyring = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
      env: keyringEnv,
      stdio: ["pipe", "ignore", "ignore"],
    });
    keyring.stdin.end(password);
    for (let i = 0; !(await keyringOwned(keyringEnv)); i++) {
      if (i > 200) throw new Error("gnome-keyring did not come up");
      await sleep(50);
    }
  };
  await up();
  return {
    env: { DBUS_SESSION_BUS_ADDRESS: address },
    // Ends the daemon at once, as a crash would.
    kill: async () => {
      const gone = new Promise((r) => keyring.once("exit", r));
      keyring.kill("SIGKILL");
      await gone;
    },
    restart: up,
    // Whether `name` has an owner on this bus.
    owned: (name) => nameOwned(keyringEnv, name),
    // Locks the default collection, as a keyring locked after the login is.
    lock: () =>
      new Promise((resolve, reject) => {
        const call = spawn(
          "dbus-send",
          ["--session", "--dest=org.freedesktop.secrets", "--print-reply", "/org/freedesktop/secrets",
           "org.freedesktop.Secret.Service.Lock", "array:objpath:/org/freedesktop/secrets/aliases/default"],
          { env: keyringEnv, stdio: ["ignore", "ignore", "pipe"] },
        );
        let err = "";
        call.stderr.on("data", (d) => (err += d));
        call.once("exit", (code) => (code === 0 ? resolve() : reject(new Error(`locking the keyring: ${err}`))));
      }),
    // Holds the daemon where it is, as one that hangs; `resume` lets it go on.
    freeze: () => keyring.kill("SIGSTOP"),
    resume: () => keyring.kill("SIGCONT"),
    stop: () => {
      keyring.kill("SIGTERM");
      bus.kill("SIGTERM");
    },
  };
}
