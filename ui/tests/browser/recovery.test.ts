// A failed load says so, shows no numbers of another day or range and no false
// empty state, and Retry brings the view; the date field and the heading always
// name the same day.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { skipReason, startSession, type Session } from "./harness";

const dayTitle = (page: Page) => page.getByTestId("day-title").textContent();
const fieldValue = (page: Page) => page.getByLabel("Pick a day").inputValue();
const freshStats = (page: Page) => page.locator("[data-testid=day-body]:not(.stale) .stat-value");

describe.skipIf(skipReason)("recovering from failed commands", () => {
  let s: Session;
  let page: Page;

  beforeAll(async () => {
    s = await startSession({ seedDays: 10, seed: 9 });
    await s.command("set_tracking_consent", { consented: true });
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it("a failed get_settings at start shows the error and Retry opens the window", async () => {
    s.failNext("get_settings", "database is locked");
    page = await s.open("main");
    await page.getByText("Couldn't load data: database is locked").waitFor();
    await s.screenshot(page, "start-error-retry");
    await page.getByRole("button", { name: "Retry" }).click();
    await page.getByRole("heading", { name: "Today" }).waitFor();
    expect(await page.getByText("Couldn't load data").count()).toBe(0);
  });

  it("a failed load after a change of day shows no other day's numbers, and Retry brings the day", async () => {
    await page.locator(".stat-value, .empty").first().waitFor();
    s.failNext("day_summary", "database is locked");
    await page.getByRole("button", { name: "Previous day" }).click();
    await page.getByText("Couldn't load data: database is locked").waitFor();
    expect(await dayTitle(page)).toBe("Yesterday");
    expect(await page.getByTestId("day-body").count()).toBe(0);
    expect(await page.getByText("Loading…").count()).toBe(0);
    await s.screenshot(page, "dashboard-error-retry");

    await page.getByRole("button", { name: "Retry" }).click();
    await freshStats(page).first().waitFor();
    expect(await page.getByText("Couldn't load data").count()).toBe(0);
    const call = s.calls.filter((c) => c.cmd === "day_summary").at(-1)!;
    const summary = await s.command<{ totalSeconds: number }>("day_summary", call.args);
    expect(summary.totalSeconds).toBeGreaterThan(0);
  });

  // Each failing command gives a visible message and no false empty state.
  it.each([
    {
      cmd: "range_summary",
      open: async () => page.getByRole("button", { name: "Analytics" }).click(),
      message: "Couldn't load data: disk I/O error",
      falseState: "Loading…",
      recovered: () => page.locator(".stat-value").first(),
    },
    {
      cmd: "list_apps",
      open: async () => page.getByRole("button", { name: "Settings" }).click(),
      message: "Couldn't load data: disk I/O error",
      falseState: "No applications seen yet.",
      recovered: () => page.locator(".app-list-row").first(),
    },
  ])("a failed $cmd says so, and Retry loads it", async ({ cmd, open, message, falseState, recovered }) => {
    const back = page.getByRole("button", { name: "Back to dashboard" });
    if (await back.count()) await back.click();
    await page.getByRole("button", { name: "Analytics" }).waitFor();
    s.failNext(cmd, "disk I/O error");
    await open();
    await page.getByText(message).waitFor();
    await page.waitForTimeout(200);
    expect(await page.getByText(falseState, { exact: true }).count()).toBe(0);
    await page.getByRole("button", { name: "Retry" }).click();
    await recovered().waitFor();
    expect(await page.getByText("Couldn't load data").count()).toBe(0);
  });

  it("a failed pause shows the host's error on the dashboard", async () => {
    await page.getByRole("button", { name: "Back to dashboard" }).click();
    s.probe({ app: { path: "/usr/bin/editor", name: "Editor" }, idle: 0, locked: false });
    const pill = page.getByTestId("tracker-pill");
    await expect.poll(() => pill.textContent()).toBe("Tracking · Editor");
    s.failNext("set_tracking_paused", "database is locked");
    await pill.getByRole("button", { name: "Pause tracking" }).click();
    await page.getByRole("alert").filter({ hasText: "Error: database is locked" }).waitFor();
    expect(await pill.textContent()).toBe("Tracking · Editor");
  });
});

describe.skipIf(skipReason)("the date field and the heading", () => {
  let s: Session;
  let page: Page;

  beforeAll(async () => {
    s = await startSession({ seedDays: 3, seed: 4 });
    await s.command("set_tracking_consent", { consented: true });
    page = await s.open("main");
    await page.getByRole("heading", { name: "Today" }).waitFor();
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  // What the field shows after the value and its leaving, and the title then.
  const DAYS = [
    { typed: "1999-12-31", field: "1999-12-31", title: "Friday, Dec 31, 1999" },
    { typed: "0001-01-01", field: "0001-01-01", title: "Monday, Jan 1, 1" },
    // A day after today is not viewed: the field goes back to the day shown.
    { typed: "2999-01-01", field: "0001-01-01", title: "Monday, Jan 1, 1" },
    // A cleared part leaves the field empty while typing; leaving it shows the day again.
    { typed: "", field: "0001-01-01", title: "Monday, Jan 1, 1" },
    { typed: "2024-02-29", field: "2024-02-29", title: "Thursday, Feb 29, 2024" },
  ];

  it.each(DAYS)("$typed shows $title", async ({ typed, field, title }) => {
    const input = page.getByLabel("Pick a day");
    await input.fill(typed);
    await input.blur();
    await expect.poll(() => dayTitle(page)).toBe(title);
    expect(await fieldValue(page)).toBe(field);
  });

  it("names the day of the field in the heading after the buttons too", async () => {
    await page.getByRole("button", { name: "Next day" }).click();
    await expect.poll(() => dayTitle(page)).toBe("Friday, Mar 1, 2024");
    expect(await fieldValue(page)).toBe("2024-03-01");
  });
});
