import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { basename, join } from "node:path";
import { gzipSync } from "node:zlib";
import type { Page } from "playwright-core";
import { formatDuration } from "../../src/format";
import { distDir, skipReason, startSession, type Session } from "./harness";

type Summary = {
  from: number;
  to: number;
  totalSeconds: number;
  switches: number;
  longest: { name: string; seconds: number } | null;
  apps: { name: string; seconds: number; sessions: number; category: string }[];
  hourly: number[];
};

const daySummaries = (s: Session) => s.calls.filter((c) => c.cmd === "day_summary" && c.label === "main");
const lastDay = (s: Session) => daySummaries(s).at(-1)!;

async function stat(page: Page, label: string) {
  const card = page.locator("section.card", { has: page.getByText(label, { exact: true }) });
  return (await card.locator(".stat-value").textContent())?.trim();
}

describe.skipIf(skipReason)("dashboard", () => {
  let s: Session;
  let page: Page;
  let firstViewScripts: string[] = [];
  beforeAll(async () => {
    s = await startSession({ seedDays: 10, seed: 3 });
    await s.command("set_tracking_consent", { consented: true });
    const requested: string[] = [];
    page = await s.open("main", undefined, async (p) => {
      p.on("request", (r) => r.resourceType() === "script" && requested.push(new URL(r.url()).pathname));
    });
    await page.getByRole("heading", { name: "Today" }).waitFor();
    await page.locator(".stat-value, .empty").first().waitFor();
    firstViewScripts = [...requested];
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  async function showDay(action: () => Promise<void>, title: string) {
    const before = daySummaries(s).length;
    await action();
    await page.getByRole("heading", { name: title, exact: true }).waitFor();
    await expect.poll(() => daySummaries(s).length).toBeGreaterThan(before);
    await page.locator(".stat-value, .empty").first().waitFor();
  }

  it("draws the first view with at most 60 KB of compressed script, none of it the charts", async () => {
    // The head's theme script sits beside index.html, the modules in assets/.
    const sizes = firstViewScripts.map((path) => gzipSync(readFileSync(join(distDir, path)), { level: 9 }).length);
    const total = sizes.reduce((a, b) => a + b, 0);
    console.log(`first view: ${firstViewScripts.length} scripts, ${(total / 1024).toFixed(1)} KB gzip`);
    expect(total).toBeLessThanOrEqual(60 * 1024);
    expect(firstViewScripts.some((p) => /Analytics|Settings|Widget/.test(p))).toBe(false);
  });

  it("asks for the local day from midnight to midnight and shows the host's numbers", async () => {
    await showDay(() => page.getByRole("button", { name: "Previous day" }).click(), "Yesterday");
    const call = lastDay(s);
    const edges = await page.evaluate(([f, t]) => [new Date(f!).getHours(), new Date(t!).getHours(), new Date(f!).getDate() !== new Date(t!).getDate()], [call.args.from as number, call.args.to as number]);
    expect(edges).toEqual([0, 0, true]);

    const summary = await s.command<Summary>("day_summary", call.args);
    expect(summary.totalSeconds).toBeGreaterThan(0);
    expect(await stat(page, "Active time")).toBe(formatDuration(summary.totalSeconds));
    expect(await stat(page, "Apps used")).toBe(String(summary.apps.length));
    expect(await stat(page, "App switches")).toBe(String(summary.switches));
    expect(await stat(page, "Longest session")).toBe(formatDuration(summary.longest!.seconds));

    const rows = page.locator("[data-testid=app-rows] .app-row");
    expect(await rows.count()).toBe(summary.apps.length);
    const first = summary.apps[0]!;
    const meta = `${first.category} · ${first.sessions} session${first.sessions === 1 ? "" : "s"} · ${Math.round((first.seconds / summary.totalSeconds) * 100)}%`;
    expect(await rows.first().locator(".app-meta").textContent()).toBe(meta);
    expect(await rows.first().locator(".bar-fill").evaluate((e) => (e as HTMLElement).style.width)).toBe("100%");
    expect(await page.locator("[data-testid=hour-bars] > *").count()).toBe(summary.hourly.length);

    const week = s.calls.filter((c) => c.cmd === "range_totals").at(-1)!;
    const bounds = week.args.bounds as number[];
    expect(bounds).toHaveLength(8);
    expect(bounds[6]).toBe(call.args.from);
    expect(bounds[7]).toBe(call.args.to);
  });

  it("names the session under the pointer, however narrow its neighbours, and clears it on leaving", async () => {
    const caption = page.getByTestId("timeline-caption");
    expect(await caption.textContent()).toBe("Hover the timeline to see sessions.");
    // The sessions table lists the day's sessions in the track's order; its rows
    // say what the caption must read for each.
    const rows = await page
      .locator("table", { has: page.locator("caption", { hasText: "Sessions of the day" }) })
      .locator("tbody tr")
      .evaluateAll((trs) => trs.map((tr) => [...tr.children].map((c) => c.textContent ?? "")));
    const boxes = await page.locator(".segment").evaluateAll((els) =>
      els.map((e) => {
        const r = e.getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2, width: r.width };
      }),
    );
    expect(boxes.length).toBe(rows.length);
    // Sessions of a few pixels or more, spread over the day; slivers beside
    // them are drawn a pixel wide and must not take their place.
    const wide = boxes.flatMap((b, i) => (b.width >= 3 ? [i] : []));
    expect(wide.length).toBeGreaterThan(0);
    const picks = [...new Set(Array.from({ length: 8 }, (_, k) => wide[Math.floor((k * (wide.length - 1)) / 7)]!))];
    for (const i of picks) {
      await page.mouse.move(boxes[i]!.x, boxes[i]!.y);
      const [name, start, end, duration] = rows[i]!;
      expect(await caption.textContent()).toBe(`${name} · ${start}–${end} · ${duration}`);
    }
    await page.getByRole("heading", { name: "Yesterday" }).hover();
    expect(await caption.textContent()).toBe("Hover the timeline to see sessions.");
  });

  it("moves between days with the buttons, the date field and the week strip", async () => {
    expect(await page.getByRole("button", { name: "Next day" }).isEnabled()).toBe(true);
    expect(await page.getByRole("button", { name: "Today", exact: true }).isVisible()).toBe(true);

    const ymd = await page.evaluate(() => {
      const d = new Date();
      d.setDate(d.getDate() - 3);
      const long = d.toLocaleDateString(undefined, { weekday: "long", month: "short", day: "numeric" });
      return [`${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`, long];
    });
    await showDay(() => page.getByLabel("Pick a day").fill(ymd[0]!), ymd[1]!);

    // A day after today cannot be viewed.
    const calls = daySummaries(s).length;
    await page.getByLabel("Pick a day").fill("2999-01-01");
    expect(await page.getByRole("heading", { name: ymd[1]!, exact: true }).isVisible()).toBe(true);
    expect(daySummaries(s).length).toBe(calls);

    // From yesterday (which has data), the sixth column of the week is the day before it.
    await showDay(() => page.getByRole("button", { name: "Today", exact: true }).click(), "Today");
    await showDay(() => page.getByRole("button", { name: "Previous day" }).click(), "Yesterday");
    const dayBefore = await page.evaluate(() => {
      const d = new Date();
      d.setDate(d.getDate() - 2);
      return d.toLocaleDateString(undefined, { weekday: "long", month: "short", day: "numeric" });
    });
    await showDay(() => page.locator("[data-testid=week] button").nth(5).click(), dayBefore);

    await showDay(() => page.getByRole("button", { name: "Today", exact: true }).click(), "Today");
    expect(await page.getByRole("button", { name: "Next day" }).isDisabled()).toBe(true);
    expect(await page.getByRole("button", { name: "Today", exact: true }).count()).toBe(0);
  });

  it("drops an answer for a day the user has already left", async () => {
    const today = lastDay(s).args;
    const release = s.hold((cmd, args) => cmd === "day_summary" && (args.to as number) <= (today.from as number));
    await page.getByRole("button", { name: "Previous day" }).click();
    await page.getByRole("heading", { name: "Yesterday" }).waitFor();
    await showDay(() => page.getByRole("button", { name: "Today", exact: true }).click(), "Today");
    const shown = await page.locator(".stat-value, .empty").first().textContent();
    release();
    await expect.poll(() => daySummaries(s).filter((c) => c.args.to === today.from).length).toBeGreaterThan(0);
    await page.waitForTimeout(200);
    expect(await page.getByRole("heading", { name: "Today" }).isVisible()).toBe(true);
    expect(await page.locator(".stat-value, .empty").first().textContent()).toBe(shown);
  });

  it("follows the tracker's state in the status pill", async () => {
    const pill = page.getByTestId("tracker-pill");
    const dot = () => pill.locator(".dot").evaluate((e) => getComputedStyle(e).backgroundColor);
    s.probe({ app: { path: "/usr/bin/editor", name: "Editor" }, idle: 0, locked: false });
    await expect.poll(() => pill.textContent()).toBe("Tracking · Editor");
    expect(await dot()).toBe("rgb(0, 210, 148)");

    s.probe({ idle: 3_600_000 });
    await expect.poll(() => pill.textContent()).toBe("Idle");
    expect(await dot()).toBe("rgb(113, 113, 123)");

    s.probe({ idle: 0, locked: true });
    await expect.poll(() => pill.textContent()).toBe("Locked");

    s.probe({ locked: false });
    await expect.poll(() => pill.textContent()).toBe("Tracking · Editor");
    await pill.getByRole("button", { name: "Pause tracking" }).click();
    await expect.poll(() => pill.textContent()).toBe("Paused");
    expect(await dot()).toBe("rgb(252, 187, 0)");
    await pill.getByRole("button", { name: "Resume tracking" }).click();
    await expect.poll(() => pill.textContent()).toBe("Tracking · Editor");
  });
});

describe.skipIf(skipReason)("dashboard refresh", () => {
  let s: Session;
  let page: Page;
  beforeAll(async () => {
    s = await startSession();
    await s.command("set_tracking_consent", { consented: true });
    page = await s.open("main", undefined, (p) => p.clock.install());
    await page.getByText("Nothing yet today. Keep working and your apps will appear here.").waitFor();
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  const setVisibility = (state: "visible" | "hidden") =>
    page.evaluate((v) => {
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => v });
      document.dispatchEvent(new Event("visibilitychange"));
    }, state);

  it("reloads today every 30 seconds only while visible, and once on becoming visible", async () => {
    const count = () => daySummaries(s).length;
    const start = count();
    await page.clock.runFor(30_000);
    await expect.poll(count).toBe(start + 1);

    await setVisibility("hidden");
    await page.clock.runFor(65_000);
    expect(count()).toBe(start + 1);

    // 95 s after the start: one reload at once, then the cadence goes on at 120 s.
    await setVisibility("visible");
    await expect.poll(count).toBe(start + 2);
    await page.clock.runFor(20_000);
    expect(count()).toBe(start + 2);
    await page.clock.runFor(5_000);
    await expect.poll(count).toBe(start + 3);
  });

  it("does not reload another day, and words the empty state by day and pause", async () => {
    await page.getByRole("button", { name: "Previous day" }).click();
    await page.getByText("No activity was recorded on this day.").waitFor();
    const count = daySummaries(s).length;
    await page.clock.runFor(90_000);
    expect(daySummaries(s).length).toBe(count);

    await page.getByRole("button", { name: "Today", exact: true }).click();
    await s.command("set_tracking_paused", { paused: true });
    await page.getByText("Tracking is paused. Resume it to keep recording today.").waitFor();
    await s.command("set_tracking_paused", { paused: false });
    await page.getByText("Nothing yet today. Keep working and your apps will appear here.").waitFor();
  });

  it("keeps the last data and explains a failed load", async () => {
    s.failNext("day_summary", "database is locked");
    await page.clock.runFor(30_000);
    await page.getByText("Couldn't load data: database is locked").waitFor();
    expect(await page.locator(".empty").isVisible()).toBe(true);
    await page.clock.runFor(30_000);
    await expect.poll(() => page.getByText("Couldn't load data").count()).toBe(0);
  });
});

describe.skipIf(skipReason)("dashboard on a desktop that hides the application in front", () => {
  let s: Session;
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it("says plainly why nothing is recorded and what would help, and says nothing where the probe works", async () => {
    s = await startSession();
    await s.command("set_tracking_consent", { consented: true });
    const working = await s.open("main");
    await working.getByText("Nothing yet today. Keep working and your apps will appear here.").waitFor();
    expect(await working.getByTestId("no-way-in").count()).toBe(0);

    const remedy = 'Signing in to a "GNOME on Xorg" session lets Hourloom see it.';
    s.rewrite("app_info", (ok) => ({
      ...(ok as object),
      foregroundProbe: { name: "none", reason: "GNOME on Wayland offers no way to read the focused window", remedy },
    }));
    const page = await s.open("main");
    await expect
      .poll(() => page.getByTestId("no-way-in").textContent())
      .toBe(`This desktop cannot tell Hourloom which application is in front, so nothing is being recorded. ${remedy}`);
  });
});
