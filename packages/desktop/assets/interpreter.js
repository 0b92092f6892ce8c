// Applies the host's edit batches to the document and reports events and
// script results back. It runs in an isolated script world, injected only
// into the app's own top-level page: page content shares the DOM but cannot
// see the bridge, the node table or these functions.
(() => {
  "use strict";

  const handlers = window.webkit && window.webkit.messageHandlers;
  const bridge = handlers && handlers.tarno;
  if (!bridge) return;

  const SVG_NS = "http://www.w3.org/2000/svg";
  const BODY = 1;
  const HEAD = 2;

  const nodes = new Map([[BODY, document.body], [HEAD, document.head]]);
  const idOf = new WeakMap([[document.body, BODY], [document.head, HEAD]]);
  const listeners = new Map(); // node id -> Map(event name -> {policy, fn})
  const scripts = new Map(); // script id -> {queue, waiters}
  const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;

  const post = (message) => bridge.postMessage(JSON.stringify(message));

  // Events the page's own code makes (el.click(), dispatchEvent) are not
  // trusted and never reach the host, or markup in the page could press the
  // app's buttons. This world has its own prototypes, so wrapping them marks
  // only the events that the app's own scripts dispatch, which stay allowed.
  let ownDispatch = 0;
  function marked(proto, name) {
    const original = proto && proto[name];
    if (typeof original !== "function") return;
    proto[name] = function (...args) {
      ownDispatch++;
      try {
        return original.apply(this, args);
      } finally {
        ownDispatch--;
      }
    };
  }
  marked(EventTarget.prototype, "dispatchEvent");
  marked(HTMLElement.prototype, "click");
  marked(HTMLFormElement.prototype, "requestSubmit");
  const accepted = (ev) => ev.isTrusted || ownDispatch > 0;

  // The same holds for listeners the app's scripts add in this world (key
  // bridges, focus traps): a page cannot feed them made-up events either.
  const wrappers = new WeakMap(); // listener -> its filtering wrapper
  const addListener = EventTarget.prototype.addEventListener;
  const removeListener = EventTarget.prototype.removeEventListener;
  EventTarget.prototype.addEventListener = function (type, listener, options) {
    if (listener === null || (typeof listener !== "function" && typeof listener !== "object")) {
      return addListener.call(this, type, listener, options);
    }
    let wrapper = wrappers.get(listener);
    if (!wrapper) {
      wrapper = function (ev) {
        if (!accepted(ev)) return undefined;
        return typeof listener === "function" ? listener.call(this, ev) : listener.handleEvent(ev);
      };
      wrappers.set(listener, wrapper);
    }
    return addListener.call(this, type, wrapper, options);
  };
  EventTarget.prototype.removeEventListener = function (type, listener, options) {
    const wrapper = listener !== null && typeof listener === "object" || typeof listener === "function"
      ? wrappers.get(listener)
      : undefined;
    return removeListener.call(this, type, wrapper || listener, options);
  };

  // The window holds a click until the page has seen every key typed before it, and keys until
  // it has seen the click before them: it is told how many of each have arrived. When the page
  // has said nothing for a while, the window asks for the totals and for how many key and mouse
  // events arrived at all, to tell a page still taking in what the view had queued for it from
  // one that never got the press waited for.
  let keysSeen = 0;
  let buttonsSeen = 0;
  let eventsSeen = 0;
  const seenInput = (ev) => {
    if (!ev.isTrusted) return;
    if (ev.type === "keydown") keysSeen++;
    else buttonsSeen++;
    post({ type: "input_seen", keys: keysSeen, buttons: buttonsSeen });
  };
  // Mouse moves count too: the view sends a press only once the move before it was taken.
  const arrived = (ev) => {
    if (ev.isTrusted) eventsSeen++;
  };
  addListener.call(window, "keydown", seenInput, true);
  addListener.call(window, "mousedown", seenInput, true);
  for (const type of ["keydown", "keyup", "mousedown", "mouseup", "mousemove"]) {
    addListener.call(window, type, arrived, true);
  }
  globalThis.__tarnoInputSeen = () => ({ keys: keysSeen, buttons: buttonsSeen, events: eventsSeen });

  // Handler attributes would run page script; the host never sends them.
  const scriptAttribute = (name) => /^\s*on/i.test(name) || /^\s*srcdoc\s*$/i.test(name);

  function report(message, id, value) {
    // A value JSON cannot carry becomes an error, not a lost answer.
    try {
      post(Object.assign(message, { value: value === undefined ? null : value }));
    } catch (err) {
      if (message.type === "script_done") {
        post({ type: "script_done", script: id, error: "result is not JSON: " + err });
      }
    }
  }

  // Files the page reported with an event, kept for channel.file(handle);
  // only the most recent ones, so a long session does not hold every file.
  const files = new Map(); // handle -> File
  let nextFile = 1;
  const MAX_FILES = 256;

  function offer(list) {
    const out = [];
    for (const f of Array.from(list || [])) {
      const handle = nextFile++;
      files.set(handle, f);
      if (files.size > MAX_FILES) files.delete(files.keys().next().value);
      out.push({ name: f.name, size: f.size, type: f.type || "", handle });
    }
    return out;
  }

  // The innermost node the host made that contains `n`.
  function hostId(n) {
    for (; n; n = n.parentNode) {
      const id = idOf.get(n);
      if (id !== undefined) return id;
    }
    return 0;
  }

  function describe(name, ev) {
    const info = {};
    const t = ev.target;
    info.target = hostId(t);
    if (typeof ev.button === "number" && "clientX" in ev) info.button = ev.button;
    if ("shiftKey" in ev) {
      info.shift = ev.shiftKey;
      info.ctrl = ev.ctrlKey;
      info.alt = ev.altKey;
      info.meta = ev.metaKey;
    }
    if (typeof ev.key === "string") info.key = ev.key;
    if (name === "input" || name === "change") {
      if (t && typeof t.value === "string") info.value = t.value;
      if (name === "change" && t && typeof t.checked === "boolean") info.checked = t.checked;
      if (t && t.files && t.type === "file") info.files = offer(t.files);
    }
    if (typeof ev.data === "string") info.data = ev.data;
    const transfer = ev.clipboardData || ev.dataTransfer;
    if (transfer && (name === "paste" || name === "drop")) {
      info.data = transfer.getData("text/plain") || "";
      info.files = offer(transfer.files);
    }
    if (name === "scroll" && t && typeof t.scrollTop === "number") {
      info.scroll_top = t.scrollTop;
      info.scroll_height = t.scrollHeight;
      info.client_height = t.clientHeight;
    }
    return info;
  }

  // "Shift+Enter": the key and exactly the named modifiers; a single letter
  // matches either case.
  function chordMatches(chord, info) {
    const want = { Shift: false, Ctrl: false, Alt: false, Meta: false };
    let key = chord;
    for (;;) {
      const plus = key.indexOf("+");
      if (plus < 0 || plus + 1 === key.length) break;
      const part = key.slice(0, plus);
      if (!Object.prototype.hasOwnProperty.call(want, part)) return false;
      want[part] = true;
      key = key.slice(plus + 1);
    }
    const got = typeof info.key === "string" ? info.key : "";
    const same = key.length === 1 && got.length === 1 ? key.toLowerCase() === got.toLowerCase() : key === got;
    return (
      key.length > 0 && same && want.Shift === !!info.shift && want.Ctrl === !!info.ctrl &&
      want.Alt === !!info.alt && want.Meta === !!info.meta
    );
  }

  // Handlers run later on the UI thread, so the default action is decided
  // here, synchronously, from the policy sent with the listener.
  function prevents(policy, info) {
    switch (policy && policy.kind) {
      case "always":
        return true;
      case "keys":
        return Array.isArray(policy.keys) && policy.keys.includes(info.key);
      case "chords":
        return Array.isArray(policy.keys) && policy.keys.some((c) => chordMatches(String(c), info));
      case "unmodified_primary_click":
        return (info.button || 0) === 0 && !info.shift && !info.ctrl && !info.alt && !info.meta;
      default:
        return false;
    }
  }

  function forget(root) {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_ALL);
    for (let n = walker.currentNode; n; n = walker.nextNode()) {
      const id = idOf.get(n);
      if (id === undefined) continue;
      idOf.delete(n);
      nodes.delete(id);
      listeners.delete(id);
    }
  }

  // Every event message carries its number, and every batch says how many of them the host had
  // handled when it made it (the "seen" edit). The host answers each input event by setting the
  // field to the value that event reported. When the user typed past what the host had seen, the
  // host's value is older than the field's text; writing it would drop the keys typed since,
  // however far behind the host is. So per field: the value the host knows (the last it set, or
  // the last typed value it has seen), and the numbers of the input events it has not seen yet.
  // A value the host sets while such events are pending is written only when it is not the one
  // the host already knew: then it is the host's own (the field cleared after sending). Values
  // are kept as digests, so a long backlog costs a few numbers per key.
  let eventSeq = 0;
  let hostSeen = 0;
  const fields = new WeakMap(); // field -> {host: digest or undefined, pending: [[seq, digest]]}
  const noted = new WeakSet(); // input events already noted (several listeners may see one)

  function digest(text) {
    let h1 = 0xdeadbeef ^ text.length;
    let h2 = 0x41c6ce57 ^ text.length;
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      h1 = Math.imul(h1 ^ c, 2654435761);
      h2 = Math.imul(h2 ^ c, 1597334677);
    }
    h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
    h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
    return text.length + ":" + (h2 >>> 0).toString(36) + ":" + (h1 >>> 0).toString(36);
  }

  function fieldState(field) {
    let state = fields.get(field);
    if (!state) fields.set(field, (state = { host: undefined, pending: [] }));
    return state;
  }

  function noteTyped(ev, seq) {
    const field = ev.target;
    if (noted.has(ev) || !field || typeof field.value !== "string") return;
    noted.add(ev);
    fieldState(field).pending.push([seq, digest(field.value)]);
  }

  // True when the host's `value` for the field must not be written: the user has typed past
  // what the host had seen, and the value is only what the host already knew.
  function behindTyping(field, value) {
    const state = fieldState(field);
    let done = 0;
    while (done < state.pending.length && state.pending[done][0] <= hostSeen)
      state.host = state.pending[done++][1];
    if (done > 0) state.pending.splice(0, done);
    const d = digest(value);
    if (state.pending.length > 0 && d === state.host) return true;
    state.host = d;
    return false;
  }

  function remember(id, node) {
    nodes.set(id, node);
    idOf.set(node, id);
    return node;
  }

  function node(id) {
    const n = nodes.get(id);
    if (!n) throw new Error("unknown node " + id);
    return n;
  }

  // A script the host has ended (its component went away) keeps nothing here:
  // its sends go nowhere and its receives never settle, so what waits on them
  // is collected with it.
  const never = new Promise(() => {});

  function runScript(e) {
    const state = { queue: [], waiters: [], ended: false };
    scripts.set(e.id, state);
    const channel = Object.freeze({
      // The element the host made with this id, and a file an event offered.
      node: (id) => nodes.get(id) || null,
      file: (handle) => files.get(handle) || null,
      send: (value) => {
        if (!state.ended) report({ type: "script_message", script: e.id }, e.id, value);
      },
      recv: () => {
        if (state.ended) return never;
        return state.queue.length > 0
          ? Promise.resolve(state.queue.shift())
          : new Promise((resolve) => state.waiters.push(resolve));
      },
    });
    // False once the host has ended it: nobody waits for its result.
    const finish = () => {
      if (state.ended) return false;
      scripts.delete(e.id);
      return true;
    };
    Promise.resolve()
      .then(() => (state.ended ? never : new AsyncFunction("arg", "channel", e.script)(e.arg, channel)))
      .then(
        (value) => finish() && report({ type: "script_done", script: e.id }, e.id, value),
        (err) =>
          finish() && post({ type: "script_done", script: e.id, error: String(err && err.message ? err.message : err) })
      );
  }

  function endScript(id) {
    const state = scripts.get(id);
    if (!state) return;
    scripts.delete(id);
    state.ended = true;
    state.queue.length = 0;
    state.waiters.length = 0;
  }

  const ops = {
    create_element(e) {
      remember(e.id, e.ns === "svg" ? document.createElementNS(SVG_NS, e.tag) : document.createElement(e.tag));
    },
    create_text(e) {
      remember(e.id, document.createTextNode(e.text));
    },
    // A subtree at once: a text is a string, an element [tag, [name, value, ...], ...children];
    // ids from e.first on, an element before its children.
    create_tree(e) {
      let next = e.first;
      const build = (t) => {
        if (typeof t === "string") return remember(next++, document.createTextNode(t));
        const el = remember(next++, document.createElement(t[0]));
        const attributes = t[1];
        for (let i = 0; i < attributes.length; i += 2) {
          if (scriptAttribute(attributes[i])) throw new Error("refused attribute " + attributes[i]);
          el.setAttribute(attributes[i], attributes[i + 1]);
        }
        for (let i = 2; i < t.length; i++) el.appendChild(build(t[i]));
        return el;
      };
      build(e.tree);
    },
    set_attribute(e) {
      if (scriptAttribute(e.name)) throw new Error("refused attribute " + e.name);
      node(e.id).setAttribute(e.name, e.value);
    },
    remove_attribute(e) {
      node(e.id).removeAttribute(e.name);
    },
    set_property(e) {
      if (scriptAttribute(e.name) || e.name === "innerHTML" || e.name === "outerHTML")
        throw new Error("refused property " + e.name);
      const n = node(e.id);
      if (e.name === "value" && typeof e.value === "string" && behindTyping(n, e.value)) return;
      // Rewriting an unchanged value would move the caret of a text field.
      if (n[e.name] !== e.value) n[e.name] = e.value;
    },
    set_text(e) {
      node(e.id).data = e.text;
    },
    append_text(e) {
      node(e.id).appendData(e.text);
    },
    clear_children(e) {
      const n = node(e.id);
      for (const c of Array.from(n.childNodes)) forget(c);
      n.replaceChildren();
    },
    set_inner_html(e) {
      const n = node(e.id);
      for (const c of Array.from(n.childNodes)) forget(c);
      n.innerHTML = e.html;
    },
    insert(e) {
      const before = e.before ? node(e.before) : null;
      node(e.parent).insertBefore(node(e.child), before);
    },
    remove(e) {
      const n = node(e.id);
      n.remove();
      forget(n);
    },
    listen(e) {
      let byEvent = listeners.get(e.id);
      if (!byEvent) listeners.set(e.id, (byEvent = new Map()));
      const existing = byEvent.get(e.event);
      if (existing) {
        existing.policy = e.prevent;
        return;
      }
      const entry = { policy: e.prevent, fn: null };
      entry.fn = (ev) => {
        const info = describe(e.event, ev);
        if (prevents(entry.policy, info)) ev.preventDefault();
        if (entry.policy && entry.policy.stop) ev.stopPropagation();
        if (!accepted(ev)) return;
        const seq = ++eventSeq;
        if (e.event === "input") noteTyped(ev, seq);
        post(Object.assign({ type: "event", node: e.id, event: e.event, seq }, info));
      };
      byEvent.set(e.event, entry);
      node(e.id).addEventListener(e.event, entry.fn);
    },
    unlisten(e) {
      const byEvent = listeners.get(e.id);
      const entry = byEvent && byEvent.get(e.event);
      if (!entry) return;
      byEvent.delete(e.event);
      node(e.id).removeEventListener(e.event, entry.fn);
    },
    set_title(e) {
      document.title = e.title;
    },
    seen(e) {
      if (typeof e.events === "number") hostSeen = e.events;
    },
    eval_script(e) {
      runScript(e);
    },
    send_to_script(e) {
      const state = scripts.get(e.id);
      if (!state) return;
      const waiter = state.waiters.shift();
      if (waiter) waiter(e.value);
      else state.queue.push(e.value);
    },
    end_script(e) {
      endScript(e.id);
    },
  };

  // What the bridge holds on to, for tests and the endurance measurement
  // (scripts/measure-endurance): each should follow what the page shows.
  globalThis.__tarnoBridgeCounts = () => ({
    nodes: nodes.size,
    listeners: listeners.size,
    scripts: scripts.size,
    files: files.size,
  });

  let painted = false;

  // Called by the host with one frame's edits as JSON text.
  globalThis.__tarnoApply = (batchJson) => {
    const batch = JSON.parse(batchJson);
    let failures = 0;
    for (const e of batch) {
      const op = Object.prototype.hasOwnProperty.call(ops, e.op) ? ops[e.op] : null;
      try {
        if (!op) throw new Error("unknown edit " + e.op);
        op(e);
      } catch (err) {
        failures++;
        console.error("tarno: edit failed", e.op, String(err));
      }
    }
    if (!painted && batch.length > 0) {
      painted = true;
      // Two animation frames: the first batch has been laid out and drawn.
      requestAnimationFrame(() => requestAnimationFrame(() => post({ type: "painted" })));
    }
    return failures;
  };

  post({ type: "ready" });
})();
