// A small W3C WebDriver client over plain HTTP (node's fetch): enough to drive the real window through
// WebKitWebDriver. No dependency, nothing downloaded.
export class WebDriverError extends Error {
  constructor(status, value) {
    super(`${value?.error ?? status}: ${value?.message ?? ""}`);
    this.status = status;
    this.value = value;
  }
}

const kClickTries = 20;

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(base, capabilities) {
    const value = await request(base, "POST", "/session", { capabilities: { alwaysMatch: capabilities } });
    return new Session(base, value.sessionId);
  }

  command(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  execute(script, ...args) {
    return this.command("POST", "/execute/sync", { script, args });
  }
  // `script` receives the arguments and, last, the callback that ends the call with its value.
  executeAsync(script, ...args) {
    return this.command("POST", "/execute/async", { script, args });
  }
  navigate(url) {
    return this.command("POST", "/url", { url });
  }
  url() {
    return this.command("GET", "/url");
  }
  title() {
    return this.command("GET", "/title");
  }
  windowRect() {
    return this.command("GET", "/window/rect");
  }
  async screenshot() {
    return Buffer.from(await this.command("GET", "/screenshot"), "base64");
  }
  setTimeouts(timeouts) {
    return this.command("POST", "/timeouts", timeouts);
  }
  // The first element that an XPath expression finds; its reference for click and type.
  async find(xpath) {
    const value = await this.command("POST", "/element", { using: "xpath", value: xpath });
    return Object.values(value)[0];
  }
  // A click refused because something still lies over the element (a closing dialog, a toast fading out, a
  // form still laying itself out on a busy machine) is tried again, as a user would click again.
  async click(element) {
    for (let tries = 1; ; tries++) {
      try {
        return await this.command("POST", `/element/${element}/click`, {});
      } catch (e) {
        if (tries === kClickTries || e?.value?.error !== "element click intercepted") throw e;
        await new Promise((resolve) => setTimeout(resolve, 250));
      }
    }
  }
  clear(element) {
    return this.command("POST", `/element/${element}/clear`, {});
  }
  // Types into an element as a user would, key by key.
  type(element, text) {
    return this.command("POST", `/element/${element}/value`, { text });
  }
  closeWindow() {
    return this.command("DELETE", "/window");
  }
  delete() {
    return request(this.base, "DELETE", `/session/${this.id}`);
  }
}

async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json; charset=utf-8" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let json = null;
  try {
    json = text ? JSON.parse(text) : null;
  } catch {
    throw new WebDriverError(response.status, { error: "bad answer", message: text });
  }
  if (!response.ok) throw new WebDriverError(response.status, json?.value);
  return json?.value;
}
