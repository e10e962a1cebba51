// The one place that knows how the page reaches the host. The desktop shells
// implement the other side of this contract; ui/README.md describes it.

export type WindowRequest = { window: "start_drag" } | { window: "view_state"; state: object };
type Message = { cmd: string; args: Record<string, unknown> } | WindowRequest;
type Listener = (payload: unknown) => void;

export type Platform = "linux" | "windows";

export interface HostGlobal {
  label?: string;
  platform?: string;
  theme?: string;
  view?: unknown;
  dispatch?: (name: string, payload: unknown) => void;
}

export interface TestBinding {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  window?(request: WindowRequest): Promise<unknown>;
}

interface WebKitHandler {
  postMessage(message: Message): Promise<unknown>;
}

interface WebView2 {
  postMessage(message: unknown): void;
  addEventListener(type: "message", fn: (event: { data: unknown }) => void): void;
}

export interface HostWindow {
  __HOURLOOM__?: HostGlobal;
  __HOURLOOM_TEST__?: TestBinding;
  webkit?: { messageHandlers?: { hourloom?: WebKitHandler } };
  chrome?: { webview?: WebView2 };
}

export interface Bridge {
  label: string;
  // Hosts that say nothing are the Windows shell, which predates the field.
  platform: Platform;
  // The stored `theme` setting as the host knew it when the page started, if it said.
  theme: string | undefined;
  // What an earlier page of this window last said it showed, unread; see viewState.ts.
  viewState: unknown;
  invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  listen(event: string, fn: Listener): () => void;
  windowRequest(request: WindowRequest): Promise<void>;
}

type Send = (message: Message) => Promise<unknown>;

// Hosts reject with their error text; the views want an Error carrying exactly
// that text, whatever shape the transport delivered it in.
function asError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  if (typeof reason === "string") return new Error(reason);
  if (reason && typeof reason === "object" && "message" in reason) {
    return new Error(String((reason as { message: unknown }).message));
  }
  return new Error(String(reason));
}

function webView2Send(view: WebView2): Send {
  let nextId = 1;
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  view.addEventListener("message", (event) => {
    const reply = event.data as { id?: unknown; ok?: unknown; error?: unknown } | null;
    if (!reply || typeof reply !== "object" || typeof reply.id !== "number") return;
    const waiter = pending.get(reply.id);
    if (!waiter) return;
    pending.delete(reply.id);
    if ("error" in reply) waiter.reject(reply.error);
    else waiter.resolve("ok" in reply ? reply.ok : null);
  });
  return (message) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      view.postMessage({ id, ...message });
    });
}

function chooseSend(win: HostWindow): Send {
  const test = win.__HOURLOOM_TEST__;
  if (test) {
    return (message) =>
      "cmd" in message
        ? test.invoke(message.cmd, message.args)
        : test.window
          ? test.window(message)
          : Promise.resolve(null);
  }
  const webkit = win.webkit?.messageHandlers?.hourloom;
  if (webkit) return (message) => webkit.postMessage(message);
  const webview = win.chrome?.webview;
  if (webview) return webView2Send(webview);
  return () => Promise.reject(new Error("no host connection"));
}

export function createBridge(win: HostWindow): Bridge {
  const host = (win.__HOURLOOM__ ??= {});
  const listeners = new Map<string, Set<Listener>>();
  host.dispatch = (name, payload) => {
    for (const fn of [...(listeners.get(name) ?? [])]) fn(payload);
  };
  const send = chooseSend(win);
  return {
    label: host.label ?? "main",
    platform: host.platform === "linux" ? "linux" : "windows",
    theme: typeof host.theme === "string" ? host.theme : undefined,
    viewState: host.view,
    invoke<T>(cmd: string, args: Record<string, unknown> = {}) {
      return send({ cmd, args }).then(
        (value) => (value === undefined ? null : value) as T,
        (reason) => Promise.reject(asError(reason)),
      );
    },
    listen(event, fn) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(fn);
      return () => {
        set.delete(fn);
      };
    },
    windowRequest(request) {
      return send(request).then(
        () => undefined,
        (reason) => Promise.reject(asError(reason)),
      );
    },
  };
}

let shared: Bridge | undefined;

export function bridge(): Bridge {
  return (shared ??= createBridge(window as unknown as HostWindow));
}
