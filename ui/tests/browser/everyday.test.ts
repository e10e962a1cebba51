// What a person using Hourloom all day meets: long names in a small window,
// typed dates, a long application list by keyboard, feedback that shows an
// action was taken, and words that fit their numbers.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { formatDuration } from "../../src/format";
import { skipReason, startSession, type Session } from "./harness";
import { addApps, runSql } from "./host";

const LONG_NAME = "Communication Workspace for Distributed Engineering Teams Enterprise Edition";

const sql = (s: Session, statement: string) => runSql(s.dataDir, statement);

const noSideways = (page: Page) =>
  page.evaluate(() =>
    [document.documentElement, document.querySelector(".page")!].every((e) => e.scrollWidth <= e.clientWidth),
  );

describe.skipIf(skipReason)("long names in a 900 px window", () => {
  let s: Session;
  let page: Page;
  beforeAll(async () => {
    s = await startSession({ seedDays: 10, seed: 4 });
    await s.command("set_tracking_consent", { consented: true });
    // Every application gets a long name and one category, so that the top
    // category is the long word "Communication".
    sql(s, `UPDATE applications SET display_name = '${LONG_NAME} ' || id, category = 'Communication';`);
    page = await s.open("main", { width: 900, height: 600 });
    await page.getByRole("button", { name: "Previous day" }).click();
    await page.locator("[data-testid=day-body]:not(.stale) .stat-value").first().waitFor();
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it("the dashboard does not scroll sideways", async () => {
    expect(await noSideways(page)).toBe(true);
    await s.screenshot(page, "dashboard-900-long-names", true);
  });

  it("analytics does not scroll sideways, and cuts long values after two lines between words", async () => {
    await page.getByRole("button", { name: "Analytics" }).click();
    await page.locator(".stat-value").first().waitFor();
    expect(await noSideways(page)).toBe(true);
    const values = await page.locator(".stat-value.wrap").evaluateAll((elements) =>
      elements.map((e) => {
        const line = parseFloat(getComputedStyle(e).lineHeight);
        // Each word of the first line box must sit on a single line.
        const text = e.firstChild!;
        const range = document.createRange();
        const firstWord = (e.textContent ?? "").split(" ")[0]!;
        range.setStart(text, 0);
        range.setEnd(text, firstWord.length);
        return {
          text: e.textContent,
          title: e.getAttribute("title"),
          lines: Math.round(e.clientHeight / line),
          firstWordLines: new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size,
        };
      }),
    );
    expect(values).toHaveLength(2);
    for (const v of values) {
      expect(v.title).toBe(v.text);
      expect(v.lines).toBeLessThanOrEqual(2);
      expect(v.firstWordLines).toBe(1);
    }
    expect(values[0]!.text).toBe("Communication");
    expect(values[1]!.text).toMatch(new RegExp(`^${LONG_NAME} \\d+$`));
    const heights = await page.locator(".stats > .card").evaluateAll((cards) => cards.map((c) => c.clientHeight));
    expect(new Set(heights).size).toBe(1);
    expect(heights[0]).toBeLessThan(130);
    await s.screenshot(page, "analytics-900-long-names", true);
  });

  it("the hour chart's values read as durations, exactly", async () => {
    const call = s.calls.filter((c) => c.cmd === "range_summary").at(-1)!;
    const summary = await s.command<{ hourOfDay: number[]; activeDays: number }>("range_summary", call.args);
    const cells = await page
      .locator("table", { has: page.locator("caption", { hasText: "Average by hour of day" }) })
      .locator("tbody td")
      .allTextContents();
    expect(cells).toEqual(summary.hourOfDay.map((sec) => formatDuration(sec / Math.max(1, summary.activeDays))));
  });
});

describe.skipIf(skipReason)("typing a date", () => {
  let s: Session;
  let page: Page;
  const field = () => page.getByLabel("Pick a day");
  const loadedDays = (since: number) =>
    s.calls.slice(since).filter((c) => c.cmd === "day_summary").map((c) => new Date(c.args.from as number).getFullYear());

  beforeAll(async () => {
    s = await startSession({ seedDays: 2, seed: 1 });
    await s.command("set_tracking_consent", { consented: true });
    page = await s.open("main");
    await page.getByRole("heading", { name: "Today" }).waitFor();
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it.each([
    { how: "after typing pauses", end: async () => page.waitForTimeout(1500) },
    { how: "on Enter", end: async () => page.keyboard.press("Enter") },
    { how: "on leaving the field", end: async () => page.keyboard.press("Tab") },
  ])("loads only the complete date, $how", async ({ end }) => {
    await field().click({ position: { x: 12, y: 10 } });
    const since = s.calls.length;
    await page.keyboard.type("11052025", { delay: 60 });
    await end();
    await expect.poll(() => page.getByTestId("day-title").textContent()).toBe("Wednesday, Nov 5, 2025");
    // Today is read again every 30 s whatever the field holds; a half-typed date would be another year.
    const today = new Date().getFullYear();
    expect(loadedDays(since).filter((y) => y !== 2025 && y !== today)).toEqual([]);
    expect(await field().inputValue()).toBe("2025-11-05");
    await page.getByRole("button", { name: "Today" }).click();
  });

  it("keeps a half-typed date through a redraw of the dashboard", async () => {
    await field().click({ position: { x: 12, y: 10 } });
    await page.keyboard.type("1105", { delay: 20 });
    // The tracker's state changes under the user's fingers and the dashboard draws again.
    await s.command("set_tracking_paused", { paused: true });
    await page.getByTestId("tracker-pill").getByText("Paused").waitFor();
    await page.keyboard.type("2025", { delay: 20 });
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByTestId("day-title").textContent()).toBe("Wednesday, Nov 5, 2025");
    await s.command("set_tracking_paused", { paused: false });
    await page.getByRole("button", { name: "Today" }).click();
  });

  it("stops Previous day at the first day the field can hold", async () => {
    await field().fill("0001-01-01");
    await field().blur();
    await expect.poll(() => page.getByTestId("day-title").textContent()).toBe("Monday, Jan 1, 1");
    expect(await page.getByRole("button", { name: "Previous day" }).isDisabled()).toBe(true);
  });
});

// 133 applications, one of them excluded.
const MANY = Array.from({ length: 133 }, (_, i) => ({
  name: `App ${String(i).padStart(3, "0")}`,
  path: `/opt/apps/app-${i}`,
  excluded: i === 7,
}));

describe.skipIf(skipReason)("settings by keyboard", () => {
  let s: Session;
  let page: Page;
  const focused = () =>
    page.evaluate(() => {
      const e = document.activeElement;
      return e === document.body || !e ? "body" : (e.getAttribute("aria-label") ?? e.textContent ?? "").trim();
    });

  beforeAll(async () => {
    // A database with exactly these applications.
    s = await startSession({ seedDays: 1 });
    await s.command("delete_all_data");
    addApps(s.dataDir, MANY);
    await s.command("set_tracking_consent", { consented: true });
    page = await s.open("main");
    await page.getByRole("button", { name: "Settings" }).click();
    await page.locator(".app-list-row").first().waitFor();
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it("the list is one tab stop, walked with the arrow keys without changing a category", async () => {
    await page.getByRole("switch", { name: "Excluded only" }).focus();
    await page.keyboard.press("Tab");
    expect(await focused()).toBe("Category of App 000");
    const moves: [string, string][] = [
      ["ArrowDown", "Category of App 001"],
      ["ArrowRight", "Exclude App 001"],
      ["ArrowDown", "Exclude App 002"],
      ["End", "Exclude App 132"],
      ["ArrowLeft", "Category of App 132"],
      ["Home", "Category of App 000"],
    ];
    for (const [key, name] of moves) {
      await page.keyboard.press(key);
      expect(await focused(), key).toBe(name);
    }
    expect(s.calls.filter((c) => c.cmd === "set_app_category")).toEqual([]);
    // Leaving the list takes one Tab, and coming back lands on the row left last.
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Tab");
    expect(await focused()).toBe("First day to delete");
    await page.keyboard.press("Shift+Tab");
    expect(await focused()).toBe("Category of App 001");
  });

  it("Escape cancels an armed delete, and arming is announced", async () => {
    const button = page.getByRole("button", { name: "Delete everything" });
    await button.focus();
    await page.keyboard.press("Enter");
    await page.getByRole("button", { name: "Really delete all?" }).waitFor();
    expect(await page.getByRole("status").filter({ hasText: "Really delete all?" }).count()).toBe(1);
    await page.keyboard.press("Escape");
    await button.waitFor();
    expect(await focused()).toBe("Delete everything");
    await page.keyboard.press("Enter");
    await page.waitForTimeout(100);
    expect(s.calls.filter((c) => c.cmd === "delete_all_data")).toEqual([]);
    await page.keyboard.press("Escape");
  });

  it.each([
    { filter: "App 12", excludedOnly: false, count: "10 of 133 apps" },
    { filter: "App 007", excludedOnly: false, count: "1 of 133 apps" },
  ])("counts '$filter' as $count", async ({ filter, count }) => {
    await page.getByLabel("Filter applications").fill(filter);
    await expect.poll(() => page.getByTestId("app-count").textContent()).toBe(count);
  });

  it("says when no application is excluded", async () => {
    await page.getByLabel("Filter applications").fill("");
    await page.getByRole("switch", { name: "Excluded only" }).click();
    await page.getByRole("switch", { name: "Exclude App 007" }).click();
    await page.getByText("No application is excluded.").waitFor();
    await page.getByRole("switch", { name: "Excluded only" }).click();
  });
});

describe.skipIf(skipReason)("feedback for an action", () => {
  let s: Session;
  let page: Page;
  beforeAll(async () => {
    s = await startSession({ seedDays: 2, seed: 5, apps: [{ name: "Only", path: "/opt/only" }] });
    await s.command("set_tracking_consent", { consented: true });
    page = await s.open("main");
    await page.getByRole("heading", { name: "Today" }).waitFor();
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it("a Retry that fails again says when it tried", async () => {
    await page.locator(".stat-value, .empty").first().waitFor();
    s.failNext("day_summary", "database is locked");
    await page.getByRole("button", { name: "Previous day" }).click();
    await page.getByText("Couldn't load data: database is locked").waitFor();
    s.failNext("day_summary", "database is locked");
    await page.getByRole("button", { name: "Retry" }).click();
    await page.getByRole("alert").filter({ hasText: /\(tried again at \d\d:\d\d:\d\d/ }).waitFor();
    await page.getByRole("button", { name: "Retry" }).click();
    await expect.poll(() => page.getByRole("alert").count()).toBe(0);
    await page.getByRole("button", { name: "Today" }).click();
  });

  it("Pause shows where it is going at once and settles on the host's answer", async () => {
    s.probe({ app: { path: "/usr/bin/editor", name: "Editor" }, idle: 0, locked: false });
    const pill = page.getByTestId("tracker-pill");
    await expect.poll(() => pill.textContent()).toBe("Tracking · Editor");
    const release = s.hold((cmd) => cmd === "set_tracking_paused");
    await pill.getByRole("button", { name: "Pause tracking" }).click();
    const pending = pill.getByRole("button", { name: "Resume tracking" });
    await pending.waitFor({ timeout: 300 });
    expect(await pending.getAttribute("aria-busy")).toBe("true");
    release();
    await expect.poll(() => pill.textContent()).toBe("Paused");
    expect(await pending.getAttribute("aria-busy")).toBe(null);

    s.failNext("set_tracking_paused", "database is locked");
    await pending.click();
    await page.getByRole("alert").filter({ hasText: "Error: database is locked" }).waitFor();
    expect(await pill.getByRole("button", { name: "Resume tracking" }).getAttribute("aria-busy")).toBe(null);
  });

  it("a failed widget expand says so and keeps the expand arrow", async () => {
    const widget = await s.open("widget", { width: 248, height: 44 });
    await widget.getByRole("button", { name: "Expand" }).waitFor();
    s.failNext("set_widget_expanded", "widget not open");
    await widget.getByRole("button", { name: "Expand" }).click();
    await expect.poll(() => widget.locator(".widget-label").textContent()).toBe("Error: widget not open");
    expect(await widget.getByRole("button", { name: "Expand" }).count()).toBe(1);
    expect(await widget.locator(".widget-panel").count()).toBe(0);
    await widget.close();
  });

  it("one application is 1 app", async () => {
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByLabel("Filter applications").fill("Only");
    await expect.poll(() => page.getByTestId("app-count").textContent()).toMatch(/^1 of \d+ apps$/);
  });
});

describe.skipIf(skipReason)("the first paint", () => {
  it.each([
    { stored: "light", scheme: "dark" as const, first: "light" },
    { stored: "system", scheme: "light" as const, first: "light" },
    { stored: "dark", scheme: "light" as const, first: "dark" },
  ])("a stored $stored theme on a $scheme system paints $first before the settings arrive", async ({ stored, scheme, first }) => {
    const s = await startSession();
    try {
      await s.command("set_theme", { theme: stored });
      const release = s.hold((cmd) => cmd === "get_settings");
      const page = await s.open("main", undefined, (p) => p.emulateMedia({ colorScheme: scheme }));
      await page.waitForFunction(() => document.readyState === "complete");
      await page.waitForTimeout(200);
      expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe(first);
      // The page's own default, for a host that says nothing, stays dark.
      const html = await (await fetch(`${s.origin}/index.html`)).text();
      expect(html).toMatch(/<html[^>]*data-theme="dark"/);
      release();
      await page.getByRole("heading", { name: "Welcome to Hourloom" }).waitFor();
      expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe(first);
      expect(s.errors).toEqual([]);
    } finally {
      await s.close();
    }
  });
});
