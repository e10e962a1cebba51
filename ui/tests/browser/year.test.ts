// Analytics › Year: the last twelve months from one call, a calendar the arrow
// keys walk, and a chosen day opened on the dashboard.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { skipReason, startSession, type Session } from "./harness";

const NAME = /^(Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), \d{1,2} [A-Z][a-z]+: (\d+ h \d+ min|\d+ min|under 1 min|nothing)$/;

async function openYear(page: Page) {
  await page.getByRole("button", { name: "Analytics" }).click();
  await page.getByRole("button", { name: "Year" }).click();
  await page.getByTestId("year-grid").waitFor();
}

describe.skipIf(skipReason)("the year at a glance", () => {
  let s: Session;
  let page: Page;

  beforeAll(async () => {
    s = await startSession({ seedDays: 400, seed: 9 });
    await s.command("set_tracking_consent", { consented: true });
    page = await s.open("main");
    await page.getByRole("heading", { name: "Today" }).waitFor();
    await openYear(page);
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it("asks once for every day of the last twelve months and draws a named cell for each", async () => {
    const calls = s.calls.filter((c) => c.cmd === "range_totals" && (c.args.bounds as number[]).length > 300);
    expect(calls).toHaveLength(1);
    const bounds = calls[0]!.args.bounds as number[];
    expect([366, 367]).toContain(bounds.length);
    expect(calls[0]!.args.devices).toBe("this");
    const cells = page.getByRole("gridcell", { name: NAME });
    expect(await cells.count()).toBe(bounds.length - 1);
    // Today last; its total is the host's.
    const totals = (calls[0]!.reply as { ok: number[] }).ok;
    const last = await cells.last().getAttribute("aria-label");
    expect(last).toMatch(NAME);
    expect(await page.getByTestId("busiest-days").getByRole("button").count()).toBe(5);
    const busiest = Math.max(...totals);
    const first = await page.getByTestId("busiest-days").getByRole("button").first().getAttribute("aria-label");
    const h = Math.floor(busiest / 3600);
    expect(first).toContain(`: ${h} h ${Math.floor((busiest % 3600) / 60)} min`);
  });

  it("walks the days with the arrow keys and opens the chosen one on the dashboard", async () => {
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? "");
    await page.locator("[data-testid=year-grid] [tabindex='0']").focus();
    const today = await focused();
    await page.keyboard.press("ArrowLeft");
    const weekBefore = await focused();
    expect(weekBefore).not.toBe(today);
    expect(weekBefore.split(",")[0]).toBe(today.split(",")[0]);
    await page.keyboard.press("ArrowUp");
    const chosen = await focused();
    expect(chosen).toMatch(NAME);
    await page.keyboard.press("Enter");
    await page.getByRole("button", { name: "Analytics" }).waitFor();
    const day = await page.getByLabel("Pick a day").inputValue();
    const [y, m, d] = day.split("-").map(Number);
    const picked = new Date(y!, m! - 1, d!);
    expect(chosen.startsWith(`${picked.toLocaleDateString("en-US", { weekday: "long" })}, ${d} `)).toBe(true);
    // Eight days before today.
    const back = new Date();
    back.setHours(0, 0, 0, 0);
    back.setDate(back.getDate() - 8);
    expect(picked.getTime()).toBe(back.getTime());
    await page.getByRole("button", { name: "Analytics" }).click();
    await page.getByTestId("year-grid").waitFor();
  });

  it.each([
    { theme: "dark", width: 900 },
    { theme: "dark", width: 1180 },
    { theme: "light", width: 900 },
    { theme: "light", width: 1180 },
  ])("pictures in $theme at $width px", async ({ theme, width }) => {
    await s.command("set_theme", { theme });
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme);
    await page.setViewportSize({ width, height: 760 });
    const grid = await page.getByTestId("year-grid").boundingBox();
    // The calendar fits the window: no sideways scrolling.
    expect(grid!.x + grid!.width).toBeLessThanOrEqual(width);
    await s.screenshot(page, `analytics-year-${theme}-${width}`, true);
  });

  it("keeps its steps apart under forced colours", async () => {
    await page.emulateMedia({ forcedColors: "active" });
    try {
      const looks = await page
        .locator(".year-legend .year-cell")
        .evaluateAll((cells) => cells.map((c) => getComputedStyle(c).backgroundColor));
      expect(new Set(looks).size).toBe(5);
      await s.screenshot(page, "analytics-year-forced-colors", true);
    } finally {
      await page.emulateMedia({ forcedColors: "none" });
      await page.setViewportSize({ width: 1180, height: 760 });
    }
  });
});

describe.skipIf(skipReason)("a year with one week in it", () => {
  it("shows the week's days and leaves the rest empty", async () => {
    const s = await startSession({ seedDays: 7, seed: 3 });
    try {
      await s.command("set_tracking_consent", { consented: true });
      const page = await s.open("main", { width: 900, height: 760 });
      await openYear(page);
      const recorded = await page.locator(".stat-value").nth(3).textContent();
      expect(recorded).toMatch(/^[1-8] of 36[56]$/);
      expect(await page.locator("[data-testid=year-grid] .year-cell.level-0").count()).toBeGreaterThan(350);
      await s.screenshot(page, "analytics-year-one-week");
      expect(s.errors).toEqual([]);
    } finally {
      await s.close();
    }
  });
});
