// The page API of the window shell: window.__ORVANEL__, injected into the top frame before the page's own
// scripts. Every call is one script message carrying the run's token; the host answers each with an envelope
// ({ok:true,value} or {ok:false,error}) so that a refused call rejects with the host's plain error text.
(() => {
  "use strict";
  if (window.__ORVANEL__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orvanel;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const token = "__ORVANEL_BRIDGE_TOKEN__";

  const callbacks = new Map();
  let nextCallback = 1;
  function transformCallback(fn, once = false) {
    const id = nextCallback++;
    callbacks.set(id, { fn, once });
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  // Called by the host with the callback ids to run and their one payload.
  function deliver(ids, payload) {
    for (const id of ids) {
      const entry = callbacks.get(id);
      if (!entry) continue;
      if (entry.once) callbacks.delete(id);
      try {
        entry.fn(payload);
      } catch (e) {
        console.error(e);
      }
    }
  }

  async function invoke(cmd, args = {}) {
    let message;
    try {
      message = JSON.stringify({ token, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      throw String((e && e.message) || e);
    }
    const reply = await post(message);
    const envelope = typeof reply === "string" ? JSON.parse(reply) : reply;
    if (envelope && envelope.ok) return envelope.value === undefined ? null : envelope.value;
    throw envelope ? String(envelope.error) : "no answer from the host";
  }

  // A call whose bytes travel as request bodies beside the message, one piece of the file per request, so
  // that no process holds the whole file. Reading a piece and sending it each cost the web view about as much
  // as the host's sealing, so several pieces are under way at once. `onTaken` hears the bytes the host has
  // taken so far.
  const UPLOAD_PIECE = 1 << 20;
  const UPLOAD_LANES = 4;
  async function upload(cmd, args, blob, onTaken) {
    const id = typeof onTaken === "function" ? transformCallback(onTaken) : null;
    const url = new URL("/__upload", location.href).href;
    const count = Math.max(1, Math.ceil(blob.size / UPLOAD_PIECE));
    let envelope;
    try {
      const call = encodeURIComponent(JSON.stringify({ token, cmd: String(cmd), args }));
      const uploadId = crypto.randomUUID();
      const send = async (index) => {
        const headers = { "Orvanel-Call": call, "Orvanel-Upload": uploadId, "Orvanel-Piece": String(index) };
        if (index === count - 1) headers["Orvanel-Last"] = "1";
        if (id !== null) headers["Orvanel-Progress"] = String(id);
        const body = await blob.slice(index * UPLOAD_PIECE, (index + 1) * UPLOAD_PIECE).arrayBuffer();
        return (await fetch(url, { method: "POST", headers, body })).json();
      };
      const answers = [];
      const start = (index) => {
        answers[index] = send(index);
        answers[index].catch(() => {});  // heard in turn, or not at all once the call has ended
      };
      for (let index = 0; index < Math.min(UPLOAD_LANES, count); index++) start(index);
      for (let index = 0; index < count; index++) {
        envelope = await answers[index];
        if (!envelope || !envelope.ok || !envelope.next) break;
        if (index + UPLOAD_LANES < count) start(index + UPLOAD_LANES);
      }
    } catch (e) {
      throw String((e && e.message) || e);
    } finally {
      if (id !== null) unregisterCallback(id);
    }
    if (envelope && envelope.ok && !envelope.next) return envelope.value === undefined ? null : envelope.value;
    throw envelope && !envelope.ok ? String(envelope.error) : "no answer from the host";
  }

  // A channel carries many messages from one host command back to the page (updater progress).
  class Channel {
    constructor(onmessage) {
      this.onmessage = onmessage || (() => {});
      this.id = transformCallback((message) => this.onmessage(message));
    }
    toJSON() {
      return `__CHANNEL__:${this.id}`;
    }
  }

  const event = {
    async listen(name, handlerFn) {
      const id = transformCallback(handlerFn);
      let eventId;
      try {
        eventId = await invoke("plugin:event|listen", { event: name, target: { kind: "Any" }, handler: id });
      } catch (e) {
        unregisterCallback(id);
        throw e;
      }
      return () => {
        unregisterCallback(id);
        return invoke("plugin:event|unlisten", { event: name, eventId }).catch(() => {});
      };
    },
    async once(name, handlerFn) {
      let unlisten = null;
      unlisten = await event.listen(name, (e) => {
        if (unlisten) unlisten();
        handlerFn(e);
      });
      return unlisten;
    },
    emit(name, payload) {
      return invoke("plugin:event|emit", { event: name, payload: payload === undefined ? null : payload });
    },
  };

  function toBase64(bytes) {
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }
  function fromBase64(text) {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }
  function abortError() {
    return new DOMException("The operation was aborted.", "AbortError");
  }

  // fetch() through the host: the host sends the request itself (inside the URL scope), so the backend's
  // cross-origin rules do not apply. Answers a standard Response.
  async function httpFetch(input, init = {}) {
    const signal = init.signal || (input instanceof Request ? input.signal : undefined);
    if (signal && signal.aborted) throw abortError();
    const url = new URL(input instanceof Request ? input.url : String(input), location.href).href;
    const method = (init.method || (input instanceof Request ? input.method : "GET")).toUpperCase();
    const headers = new Headers(init.headers || (input instanceof Request ? input.headers : undefined));
    let data = null;
    if (init.body !== undefined && init.body !== null) {
      // A Request serialises every body kind and gives its Content-Type (form data, search params, blobs).
      const carrier = new Request("orvanel-app://localhost/", { method: "POST", body: init.body });
      data = toBase64(new Uint8Array(await carrier.arrayBuffer()));
      const type = carrier.headers.get("content-type");
      if (type && !headers.has("content-type")) headers.set("content-type", type);
    }
    const rid = await invoke("plugin:http|fetch", {
      clientConfig: { method, url, headers: Array.from(headers.entries()), data },
    });
    const cancel = () => invoke("plugin:http|fetch_cancel", { rid }).catch(() => {});
    if (signal) signal.addEventListener("abort", cancel, { once: true });
    try {
      const head = await invoke("plugin:http|fetch_send", { rid });
      const body = await invoke("plugin:http|fetch_read_body", { rid });
      const nullBody = [101, 103, 204, 205, 304].includes(head.status);
      const response = new Response(nullBody ? null : fromBase64(body), {
        status: head.status,
        statusText: head.statusText,
        headers: head.headers,
      });
      Object.defineProperty(response, "url", { value: head.url });
      return response;
    } catch (e) {
      if (signal && signal.aborted) throw abortError();
      throw e;
    } finally {
      if (signal) signal.removeEventListener("abort", cancel);
    }
  }

  class Update {
    constructor(metadata) {
      Object.assign(this, metadata);
    }
    downloadAndInstall(onEvent) {
      return invoke("plugin:updater|download_and_install", { rid: this.rid, onEvent: new Channel(onEvent) });
    }
  }

  const windowQuery = (name) => () => invoke(`plugin:window|${name}`, { label: "main" });

  const api = {
    core: { invoke, upload, transformCallback, unregisterCallback, Channel, __deliver: deliver },
    event,
    deepLink: {
      getCurrent: () => invoke("plugin:deep-link|get_current"),
      onOpenUrl: (fn) => event.listen("deep-link://new-url", (e) => fn(e.payload)),
      register: (scheme) => invoke("plugin:deep-link|register", { scheme }),
      unregister: (scheme) => invoke("plugin:deep-link|unregister", { scheme }),
      isRegistered: (scheme) => invoke("plugin:deep-link|is_registered", { scheme }),
    },
    http: { fetch: httpFetch },
    shell: { open: (path, openWith) => invoke("plugin:shell|open", { path, with: openWith }) },
    updater: {
      async check(options = {}) {
        const metadata = await invoke("plugin:updater|check", options);
        return metadata ? new Update(metadata) : null;
      },
    },
    app: {
      getName: () => invoke("plugin:app|name"),
      getVersion: () => invoke("plugin:app|version"),
      getIdentifier: () => invoke("plugin:app|identifier"),
      getShellVersion: () => invoke("plugin:app|shell_version"),
    },
    window: {
      title: windowQuery("title"),
      innerSize: windowQuery("inner_size"),
      outerSize: windowQuery("outer_size"),
      scaleFactor: windowQuery("scale_factor"),
      isMaximized: windowQuery("is_maximized"),
      isMinimized: windowQuery("is_minimized"),
      isFullscreen: windowQuery("is_fullscreen"),
      isFocused: windowQuery("is_focused"),
      isVisible: windowQuery("is_visible"),
      isResizable: windowQuery("is_resizable"),
      isDecorated: windowQuery("is_decorated"),
    },
  };
  for (const part of Object.values(api)) Object.freeze(part);
  Object.defineProperty(window, "__ORVANEL__", { value: Object.freeze(api), enumerable: false });
})();
