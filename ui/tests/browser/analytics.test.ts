import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { formatDuration } from "../../src/format";
import { skipReason, startSession, type Session } from "./harness";

type Range = {
  totalSeconds: number;
  activeDays: number;
  categories: { name: string; seconds: number }[];
  apps: { name: string }[];
  days: unknown[];
};

const rangeCalls = (s: Session) => s.calls.filter((c) => c.cmd === "range_summary");
const windows = (args: Record<string, unknown>) => (args.bounds as number[]).length - 1;

async function stat(page: Page, label: string) {
  const card = page.locator("section.card", { has: page.getByText(label, { exact: true }) });
  return { value: await card.locator(".stat-value").textContent(), sub: await card.locator(".stat-sub").allTextContents() };
}

describe.skipIf(skipReason)("analytics", () => {
  let s: Session;
  let page: Page;
  beforeAll(async () => {
    s = await startSession({ seedDays: 40, seed: 5 });
    await s.command("set_tracking_consent", { consented: true });
    page = await s.open("main");
    await page.getByRole("button", { name: "Analytics" }).click();
    await page.getByRole("heading", { name: "Analytics" }).waitFor();
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it("opens on 7 days and shows the host's totals", async () => {
    await expect.poll(() => rangeCalls(s).length).toBe(1);
    const call = rangeCalls(s)[0]!;
    expect(windows(call.args)).toBe(7);
    const range = await s.command<Range>("range_summary", call.args);
    await page.locator(".stat-value").first().waitFor();
    expect((await stat(page, "Total")).value).toBe(formatDuration(range.totalSeconds));
    const average = await stat(page, "Daily average");
    expect(average.value).toBe(formatDuration(range.totalSeconds / Math.max(1, range.activeDays)));
    expect(average.sub).toEqual([`over ${range.activeDays} active day${range.activeDays === 1 ? "" : "s"}`]);
    expect((await stat(page, "Top category")).value).toBe(range.categories[0]!.name);
    expect((await stat(page, "Top app")).value).toBe(range.apps[0]!.name);
    expect(await page.getByTestId("category-legend").locator("li").count()).toBe(range.categories.length);
    const height = await page.getByTestId("top-apps-chart").evaluate((e) => e.getBoundingClientRect().height);
    expect(height).toBe(Math.min(10, range.apps.length) * 30 + 10);
    expect(await page.locator("canvas").count()).toBe(4);
  });

  it("ends on 14 days when switching 7 → 30 → 14, whatever order the answers come in", async () => {
    const release = s.hold((cmd, args) => cmd === "range_summary" && windows(args) === 30);
    const before = rangeCalls(s).length;
    await page.getByRole("button", { name: "30 days" }).click();
    await page.getByRole("button", { name: "14 days" }).click();
    await expect.poll(() => rangeCalls(s).length).toBe(before + 1);
    const fourteen = rangeCalls(s).at(-1)!;
    expect(windows(fourteen.args)).toBe(14);
    const range14 = await s.command<Range>("range_summary", fourteen.args);
    await expect.poll(async () => (await stat(page, "Total")).value).toBe(formatDuration(range14.totalSeconds));

    release();
    await expect.poll(() => rangeCalls(s).length).toBe(before + 2);
    const thirty = rangeCalls(s).at(-1)!;
    expect(windows(thirty.args)).toBe(30);
    const range30 = await s.command<Range>("range_summary", thirty.args);
    expect(range30.totalSeconds).not.toBe(range14.totalSeconds);
    // Give the late answer every chance to be (wrongly) drawn.
    await page.waitForTimeout(300);
    expect((await stat(page, "Total")).value).toBe(formatDuration(range14.totalSeconds));
    expect(await page.getByRole("button", { name: "14 days" }).getAttribute("aria-pressed")).toBe("true");
  });

  it("shows no other range's numbers under a failed load, and Retry brings the range", async () => {
    s.failNext("range_summary", "database is locked");
    await page.getByRole("button", { name: "7 days" }).click();
    await page.getByText("Couldn't load data: database is locked").waitFor();
    expect(await page.locator(".stat-value").count()).toBe(0);
    expect(await page.getByText("Loading…").count()).toBe(0);

    await page.getByRole("button", { name: "Retry" }).click();
    await expect.poll(async () => (await stat(page, "Total")).value).toBeTruthy();
    const seven = await s.command<Range>("range_summary", rangeCalls(s).at(-1)!.args);
    expect(windows(rangeCalls(s).at(-1)!.args)).toBe(7);
    expect((await stat(page, "Total")).value).toBe(formatDuration(seven.totalSeconds));
    expect(await page.getByText("Couldn't load data").count()).toBe(0);
  });

  it("fits a long category's name in its card at 900 px, without cutting a word", async () => {
    await page.setViewportSize({ width: 900, height: 760 });
    try {
      const value = page.locator(".stat-value.wrap").first();
      await value.waitFor();
      expect(await value.evaluate((e) => e.scrollWidth <= e.clientWidth)).toBe(true);
      await s.screenshot(page, "analytics-900");
    } finally {
      await page.setViewportSize({ width: 1180, height: 760 });
    }
  });

  it("keeps its range after going back and returning", async () => {
    await page.getByRole("button", { name: "30 days" }).click();
    await expect.poll(() => windows(rangeCalls(s).at(-1)!.args)).toBe(30);
    await page.getByRole("button", { name: "Back to dashboard" }).click();
    await page.getByRole("heading", { name: "Today" }).waitFor();
    const before = rangeCalls(s).length;
    await page.getByRole("button", { name: "Analytics" }).click();
    await expect.poll(() => rangeCalls(s).length).toBe(before + 1);
    expect(windows(rangeCalls(s).at(-1)!.args)).toBe(30);
    expect(await page.getByRole("button", { name: "30 days" }).getAttribute("aria-pressed")).toBe("true");
    expect(await page.getByText("Couldn't load data").count()).toBe(0);
  });
});

describe.skipIf(skipReason)("analytics without data", () => {
  it("says there was no activity and draws no charts", async () => {
    const s = await startSession();
    try {
      await s.command("set_tracking_consent", { consented: true });
      const page = await s.open("main");
      await page.getByRole("button", { name: "Analytics" }).click();
      await page.getByRole("button", { name: "30 days" }).click();
      await page.getByText("No activity in the last 30 days.").waitFor();
      expect(await page.locator("canvas").count()).toBe(0);
      expect(s.errors).toEqual([]);
    } finally {
      await s.close();
    }
  });
});
