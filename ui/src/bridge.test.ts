import { describe, expect, it } from "vitest";
import { createBridge, type HostWindow } from "./bridge";

type Posted = Record<string, unknown>;

function webkitWindow(reply: (m: Posted) => Promise<unknown>): { win: HostWindow; posted: Posted[] } {
  const posted: Posted[] = [];
  const win: HostWindow = {
    __HOURLOOM__: { label: "widget" },
    webkit: { messageHandlers: { hourloom: { postMessage: (m) => (posted.push(m as Posted), reply(m as Posted)) } } },
  };
  return { win, posted };
}

function webView2Window() {
  const posted: Posted[] = [];
  let deliver: (data: unknown) => void = () => undefined;
  const win: HostWindow = {
    chrome: {
      webview: {
        postMessage: (m) => posted.push(m as Posted),
        addEventListener: (_type, fn) => {
          deliver = (data) => fn({ data });
        },
      },
    },
  };
  return { win, posted, reply: (data: unknown) => deliver(data) };
}

describe("WebKitGTK transport", () => {
  it("posts {cmd, args} and resolves with the host's value", async () => {
    const { win, posted } = webkitWindow(async () => ({ totalSeconds: 5 }));
    const b = createBridge(win);
    await expect(b.invoke("day_summary", { from: 1, to: 2 })).resolves.toEqual({ totalSeconds: 5 });
    expect(posted).toEqual([{ cmd: "day_summary", args: { from: 1, to: 2 } }]);
    expect(b.label).toBe("widget");
  });

  it.each([
    ["a bare error text", "database is locked"],
    ["an Error", new Error("database is locked")],
    ["an object with a message", { message: "database is locked" }],
  ])("turns a rejection with %s into an Error carrying exactly the text", async (_kind, reason) => {
    const b = createBridge(webkitWindow(() => Promise.reject(reason)).win);
    const error = await b.invoke("set_theme", { theme: "dark" }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe("database is locked");
  });

  it("resolves commands that return nothing with null and sends an empty args object", async () => {
    const { win, posted } = webkitWindow(async () => undefined);
    await expect(createBridge(win).invoke("open_dashboard")).resolves.toBeNull();
    expect(posted[0]).toEqual({ cmd: "open_dashboard", args: {} });
  });

  it("sends window requests over the same channel", async () => {
    const { win, posted } = webkitWindow(async () => null);
    await createBridge(win).windowRequest({ window: "start_drag" });
    expect(posted).toEqual([{ window: "start_drag" }]);
  });
});

describe("WebView2 transport", () => {
  it("matches replies to requests by id, whatever order they come back in", async () => {
    const { win, posted, reply } = webView2Window();
    const b = createBridge(win);
    const first = b.invoke("list_apps");
    const second = b.invoke("set_theme", { theme: "Dark" });
    const third = b.invoke("open_dashboard");
    const [a, c, d] = posted as { id: number }[];
    expect(posted[1]).toEqual({ id: c!.id, cmd: "set_theme", args: { theme: "Dark" } });
    reply({ id: d!.id, ok: null });
    reply({ id: c!.id, error: "invalid theme" });
    reply({ event: "unrelated" });
    reply({ id: 999, ok: "nobody asked" });
    reply({ id: a!.id, ok: [{ id: 1 }] });
    await expect(first).resolves.toEqual([{ id: 1 }]);
    await expect(second).rejects.toThrow(new Error("invalid theme"));
    await expect(third).resolves.toBeNull();
    expect(new Set(posted.map((p) => p.id)).size).toBe(3);
  });
});

describe("transport choice and events", () => {
  it("prefers the test binding when the page finds one", async () => {
    const seen: unknown[] = [];
    const { win, posted } = webkitWindow(async () => "webkit");
    win.__HOURLOOM_TEST__ = {
      invoke: async (cmd, args) => (seen.push([cmd, args]), "test"),
      window: async (request) => (seen.push(request), null),
    };
    const b = createBridge(win);
    await expect(b.invoke("tracker_state")).resolves.toBe("test");
    await b.windowRequest({ window: "start_drag" });
    expect(seen).toEqual([["tracker_state", {}], { window: "start_drag" }]);
    expect(posted).toEqual([]);
  });

  it("rejects every command when there is no host at all", async () => {
    await expect(createBridge({}).invoke("get_settings")).rejects.toThrow("no host connection");
  });

  it("delivers host events to listeners until they unlisten, and defaults the label to main", () => {
    const win: HostWindow = {};
    const b = createBridge(win);
    expect(b.label).toBe("main");
    const got: unknown[] = [];
    const off = b.listen("tracker://state", (p) => got.push(p));
    b.listen("theme", (p) => got.push(`theme ${String(p)}`));
    win.__HOURLOOM__!.dispatch!("tracker://state", { status: "idle" });
    win.__HOURLOOM__!.dispatch!("theme", "light");
    off();
    win.__HOURLOOM__!.dispatch!("tracker://state", { status: "active" });
    win.__HOURLOOM__!.dispatch!("navigate", "settings");
    expect(got).toEqual([{ status: "idle" }, "theme light"]);
  });
});

describe("platform", () => {
  it.each([
    [{ label: "main", platform: "linux" }, "linux"],
    [{ label: "main", platform: "windows" }, "windows"],
    // The Windows shell injects no platform; anything unknown falls back to it too.
    [{ label: "main" }, "windows"],
    [{ platform: "haiku" }, "windows"],
  ])("%o is %s", (host, platform) => {
    expect(createBridge({ __HOURLOOM__: host }).platform).toBe(platform);
  });
});
