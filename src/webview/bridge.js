// The page's door to the native side, injected at document start into the top frame of our
// own pages: window.__LL (invoke, listen, unlisten) and the page behaviours of the
// facilities (external links, alert and confirm, the window's drag region). The layer
// calls this function with {token, label, plugins}.
(function (config) {
  "use strict";
  if (window.__LL) return;

  const pending = new Map();
  const handlers = new Map(); // event -> Map(id -> handler)
  let nextId = 1;

  function errorText(error) {
    return typeof error === "string" ? error : String((error && error.message) || error);
  }

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        const message = { token: config.token, id, cmd: String(cmd), args: args === undefined ? {} : args };
        window.webkit.messageHandlers.ll.postMessage(JSON.stringify(message));
      } catch (error) {
        pending.delete(id);
        reject(errorText(error));
      }
    });
  }

  async function listen(event, handler) {
    const name = String(event);
    const id = await invoke("plugin:event|listen", { event: name });
    let byId = handlers.get(name);
    if (!byId) handlers.set(name, (byId = new Map()));
    byId.set(id, handler);
    return id;
  }

  async function unlisten(event, id) {
    const name = String(event);
    const byId = handlers.get(name);
    if (byId) {
      byId.delete(id);
      if (byId.size === 0) handlers.delete(name);
    }
    await invoke("plugin:event|unlisten", { event: name, id });
  }

  function reply(id, envelope) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (envelope && Object.prototype.hasOwnProperty.call(envelope, "err")) call.reject(envelope.err);
    else call.resolve(envelope ? envelope.ok : null);
  }

  function emit(event, payload) {
    const byId = handlers.get(event);
    if (!byId) return;
    for (const handler of Array.from(byId.values())) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  Object.defineProperty(window, "__LL", {
    value: Object.freeze({ invoke, listen, unlisten, __reply: reply, __emit: emit }),
    writable: false,
    configurable: false,
  });

  const has = (plugin) => config.plugins.indexOf(plugin) >= 0;
  const quietly = (promise) => promise.catch((error) => console.error(error));

  // External links go to the system's handler instead of replacing the page.
  if (has("opener")) {
    const external = ["http:", "https:", "mailto:", "tel:"];
    window.addEventListener("click", (e) => {
      if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return;
      const link = e.composedPath().find((el) => el instanceof HTMLAnchorElement || el instanceof HTMLAreaElement);
      if (!link || !link.href) return;
      if (link.target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
      let protocol;
      try {
        protocol = new URL(link.href).protocol;
      } catch (error) {
        return;
      }
      if (external.indexOf(protocol) < 0) return;
      e.preventDefault();
      quietly(invoke("plugin:opener|open_url", { url: link.href }));
    });
  }

  // Native boxes that never block the page: alert returns at once, confirm returns a promise.
  if (has("dialog")) {
    const text = (message) => (message === undefined ? "" : String(message));
    window.alert = (message) => {
      quietly(invoke("plugin:dialog|message", { message: text(message) }));
    };
    window.confirm = (message) => invoke("plugin:dialog|confirm", { message: text(message) });
  }

  // Pressing on an element marked data-ll-drag-region moves the frameless window; a double
  // press toggles maximize. Presses on controls inside the region stay with the controls.
  const interactive = "button, a, input, select, textarea, label, [role='button'], [contenteditable='true']";
  document.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    const region = e.target.closest("[data-ll-drag-region]");
    if (!region) return;
    const control = e.target.closest(interactive);
    if (control && region.contains(control)) return;
    const op = e.detail === 2 ? "internal_toggle_maximize" : "start_dragging";
    quietly(invoke("plugin:window|" + op, {}));
  });
})
