// Runs the built page in Debian's Chromium against the real host: the page's
// test binding is bridged to `hourloom-cli serve`, and the host's events are
// dispatched into every open page the way the desktop shells do.
import { createServer, type Server } from "node:http";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import {
  addApps,
  exportWithCli,
  hostAvailability,
  seed,
  ServeHost,
  type ExtraApp,
  type HostProcess,
  type Probe,
  type Reply,
} from "./host";

const here = dirname(fileURLToPath(import.meta.url));
export const uiDir = resolve(here, "../..");
export const distDir = process.env.HOURLOOM_UI_DIST ?? join(uiDir, "dist");
export const screenshotDir = process.env.HOURLOOM_SCREENSHOTS ?? join(uiDir, "..", "build", "screenshots");
export const availability = hostAvailability();
export const skipReason = "skip" in availability ? availability.skip : undefined;
if (skipReason) console.warn(`browser tests skipped: ${skipReason}`);

/** The policy every host sends with the page, read from the core's constant so the two cannot drift. */
export function corePolicy(header: string): string {
  const found = /kContentSecurityPolicy\s*=\s*((?:\s*"(?:[^"\\]|\\.)*")+)\s*;/.exec(header);
  if (!found) throw new Error("kContentSecurityPolicy not found in the core's page_assets.hpp");
  return [...found[1].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((part) => part[1]).join("");
}
export const CSP = corePolicy(readFileSync(resolve(uiDir, "../src/core/app/page_assets.hpp"), "utf8"));

const MIME: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
};

function serveDist(): Promise<{ server: Server; origin: string }> {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
    const file = join(distDir, path === "/" ? "index.html" : path);
    try {
      if (!file.startsWith(distDir) || !statSync(file).isFile()) throw new Error("not found");
      res.writeHead(200, {
        "Content-Type": MIME[extname(file)] ?? "application/octet-stream",
        "Content-Security-Policy": CSP,
        "Cache-Control": "no-store",
      });
      res.end(readFileSync(file));
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((ok) =>
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      ok({ server, origin: `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}` });
    }),
  );
}

type Label = "main" | "widget";
export type Call = { label: Label; cmd: string; args: Record<string, unknown>; reply: Reply; at: number };

function installBinding([label, theme]: [Label, string | undefined]) {
  type W = Window & Record<string, unknown>;
  const w = window as unknown as W;
  // What the desktop hosts' start script hands the page.
  w.__HOURLOOM__ = theme === undefined ? { label } : { label, theme };
  const invoke = w.__hourloomInvoke as (cmd: string, args: unknown) => Promise<{ ok?: unknown; error?: string }>;
  const request = w.__hourloomWindow as (req: unknown) => Promise<unknown>;
  w.__HOURLOOM_TEST__ = {
    invoke: (cmd: string, args: unknown) =>
      invoke(cmd, args).then((r) => ("error" in r ? Promise.reject(r.error) : r.ok)),
    window: (req: unknown) => request(req),
  };
}

export interface Session {
  host: HostProcess;
  origin: string;
  dataDir: string;
  /** Runs `hourloom-cli export` on the session's data, as a user would from a shell. */
  exportWithCli(args: string[]): void;
  calls: Call[];
  windowRequests: unknown[];
  errors: string[];
  open(label: Label, size?: { width: number; height: number }, before?: (page: Page) => Promise<void>): Promise<Page>;
  /** Call the host directly, as another window or the tray would; throws on an error reply. */
  command<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  probe(probe: Probe): void;
  /** The next call of `cmd` fails with `text` without reaching the host. */
  failNext(cmd: string, text: string): void;
  /** Every successful reply to `cmd` is passed through `change`, as another host would answer. */
  rewrite(cmd: string, change: (ok: unknown) => unknown): void;
  /** Replies to calls matching `match` wait until the returned function is called. */
  hold(match: (cmd: string, args: Record<string, unknown>) => boolean): () => void;
  screenshot(page: Page, name: string, fullPage?: boolean): Promise<void>;
  close(): Promise<void>;
}

export async function startSession(
  options: { seedDays?: number; seed?: number; apps?: ExtraApp[] } = {},
): Promise<Session> {
  if ("skip" in availability) throw new Error(availability.skip);
  const dataDir = mkdtempSync(join(tmpdir(), "hourloom-ui-data-"));
  const profileDir = mkdtempSync(join(tmpdir(), "hourloom-ui-profile-"));
  if (options.seedDays) seed(availability.cli, dataDir, options.seedDays, options.seed ?? 7);
  if (options.apps) addApps(dataDir, options.apps);
  const host: HostProcess = new ServeHost(availability.cli, dataDir);

  const { server, origin } = await serveDist();
  const context: BrowserContext = await chromium.launchPersistentContext(profileDir, {
    executablePath: process.env.HOURLOOM_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
    viewport: { width: 1180, height: 760 },
    colorScheme: "dark",
    locale: "en-US",
  });

  const calls: Call[] = [];
  const windowRequests: unknown[] = [];
  const errors: string[] = [];
  const failures = new Map<string, string>();
  const rewrites = new Map<string, (ok: unknown) => unknown>();
  const holds: { match: (cmd: string, args: Record<string, unknown>) => boolean; gate: Promise<void> }[] = [];
  const labels = new Map<Page, Label>();
  let current: Probe = { app: null, idle: 0, locked: false };

  await context.exposeBinding("__hourloomInvoke", async ({ page }, cmd: string, args: Record<string, unknown>) => {
    const label = labels.get(page) ?? "main";
    const failure = failures.get(cmd);
    let reply: Reply;
    if (failure !== undefined) {
      failures.delete(cmd);
      reply = { error: failure };
    } else {
      reply = await host.call(cmd, args ?? {});
      const change = rewrites.get(cmd);
      if (change && "ok" in reply) reply = { ok: change(reply.ok) };
    }
    for (const h of holds) if (h.match(cmd, args ?? {})) await h.gate;
    // The widget window is resized by the host; here the page is the window.
    if (cmd === "set_widget_expanded" && label === "widget" && "ok" in reply) {
      await page.setViewportSize(args.expanded ? { width: 280, height: 236 } : { width: 248, height: 44 });
    }
    calls.push({ label, cmd, args: args ?? {}, reply, at: Date.now() });
    return reply;
  });
  await context.exposeBinding("__hourloomWindow", async (_source, request: unknown) => {
    windowRequests.push(request);
    return null;
  });

  host.onEvent((name, payload) => {
    for (const page of context.pages()) {
      void page
        .evaluate(([n, p]) => (window as { __HOURLOOM__?: { dispatch?: (n: string, p: unknown) => void } }).__HOURLOOM__?.dispatch?.(n, p), [name, payload] as const)
        .catch(() => undefined);
    }
  });

  const cli = availability.cli;
  return {
    host,
    origin,
    dataDir,
    exportWithCli: (args) => exportWithCli(cli, dataDir, args),
    calls,
    windowRequests,
    errors,
    async open(label, size = { width: 1180, height: 760 }, before) {
      const page = await context.newPage();
      labels.set(page, label);
      page.on("pageerror", (e) => errors.push(`${label}: ${e.message}`));
      page.on("console", (m) => m.type() === "error" && errors.push(`${label}: ${m.text()}`));
      page.on("request", (r) => {
        if (!r.url().startsWith(origin) && !r.url().startsWith("data:")) errors.push(`request left the page: ${r.url()}`);
      });
      await page.setViewportSize(size);
      // The stored theme, read as the host reads it when it makes the page.
      const settings = await host.call("get_settings", {});
      const theme = "ok" in settings ? (settings.ok as { theme?: string }).theme : undefined;
      await page.addInitScript(installBinding, [label, theme] as [Label, string | undefined]);
      if (before) await before(page);
      await page.goto(`${origin}/index.html`);
      return page;
    },
    async command<T>(cmd: string, args: Record<string, unknown> = {}) {
      const reply = await host.call(cmd, args);
      if ("error" in reply) throw new Error(`${cmd}: ${reply.error}`);
      return reply.ok as T;
    },
    probe(p) {
      // The host takes whole probe states; tests name only what changes.
      current = { ...current, ...p };
      host.probe(current);
    },
    failNext: (cmd, text) => void failures.set(cmd, text),
    rewrite: (cmd, change) => void rewrites.set(cmd, change),
    hold(match) {
      let release!: () => void;
      const gate = new Promise<void>((r) => (release = r));
      holds.push({ match, gate });
      return release;
    },
    async screenshot(page, name, fullPage = false) {
      mkdirSync(screenshotDir, { recursive: true });
      // The page column scrolls inside the window; a full picture needs the
      // window as tall as the column.
      const size = page.viewportSize();
      if (fullPage && size) {
        const height = await page.evaluate(() => document.querySelector(".column")?.scrollHeight ?? 0);
        await page.setViewportSize({ width: size.width, height: Math.max(size.height, height) });
      }
      await page.screenshot({ path: join(screenshotDir, `${name}.png`), omitBackground: name.startsWith("widget") });
      if (fullPage && size) await page.setViewportSize(size);
    },
    async close() {
      await context.close();
      await new Promise((r) => server.close(r));
      await host.close();
      rmSync(dataDir, { recursive: true, force: true });
      rmSync(profileDir, { recursive: true, force: true });
    },
  };
}
