// People for the cases with more than one program: each a home with its own keyring and the program started
// in it against one shared backend, signed up or in through the real login card.
import { randomBytes } from "node:crypto";

import { App, button, click, element, makeHome, shows, until } from "./harness.mjs";
import { startKeyring } from "./keyring.mjs";

export const PASSWORD = "correct horse 1";

export async function typeInto(app, xpath, text) {
  const input = await element(app, xpath);
  await app.session.clear(input);
  await app.session.type(input, text);
}

// `email`: the account's, when two programs are one person's two computers.
export async function person(t, backend, name, email = `${name}.${randomBytes(4).toString("hex")}@example.com`) {
  const home = makeHome();
  const keyring = await startKeyring(home);
  const env = { ...keyring.env, ORVANEL_TEST_BACKEND_BASE_URL: backend.baseUrl };
  const p = { name, home, env, email };
  p.start = async () => (p.app = await App.start({ home, env, name: `${t.name}-${name}` }));
  t.after(async () => {
    await p.app?.stop();
    keyring.stop();
    home.remove();
  });
  await p.start();
  return p;
}

export async function register(p) {
  const { app } = p;
  await until(app, shows("Welcome back"), `${p.name}'s login card`);
  await click(app, button("Login with Email"));
  await click(app, "//a[normalize-space()='Sign up']");
  await click(app, button("Sign up with Email"));
  const form = { firstName: p.name, lastName: "Tester", email: p.email, password: PASSWORD, confirmPassword: PASSWORD };
  for (const [id, text] of Object.entries(form)) await typeInto(app, `//input[@id=${JSON.stringify(id)}]`, text);
  await click(app, button("Create account"));
  await until(app, 'return location.pathname === "/home"', `${p.name} at /home`);
}

export async function logIn(p) {
  const { app } = p;
  await until(app, shows("Welcome back"), `${p.name}'s login card`);
  await click(app, button("Login with Email"));
  await typeInto(app, "//input[@id='email']", p.email);
  await typeInto(app, "//input[@id='password']", PASSWORD);
  await click(app, button("Login"));
  await until(app, 'return location.pathname === "/home"', `${p.name} at /home`);
}
