// A window's page tells its host what it shows; a new page of that window
// (after the hidden page was released, or its process failed) is handed that
// state in its start script and comes back exactly there.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { skipReason, startSession, type Session } from "./harness";

type State = Record<string, unknown>;

describe.skipIf(skipReason)("the view as it was", () => {
  let s: Session;
  const lastState = () =>
    (s.windowRequests as { window?: string; state?: State }[]).filter((r) => r.window === "view_state").at(-1)?.state;
  const scrolled = (page: Page) => page.locator(".page").evaluate((e) => e.scrollTop);

  // A new page of the main window, started as the host starts it with a kept state.
  async function reopen(state: State, height = 760) {
    return s.open("main", { width: 1180, height }, async (p) => {
      await p.addInitScript((view) => {
        (window as unknown as { __HOURLOOM__: Record<string, unknown> }).__HOURLOOM__.view = view;
      }, state);
    });
  }
  beforeAll(async () => {
    s = await startSession({ seedDays: 12, seed: 4, apps: Array.from({ length: 40 }, (_, i) => ({ name: `Tool ${i}`, path: `/opt/tool${i}/bin/tool` })) });
    await s.command("set_tracking_consent", { consented: true });
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it("reports the view, the chosen day, the range and the scroll as they change, and only then", async () => {
    const page = await s.open("main", { width: 1180, height: 500 });
    await page.getByRole("heading", { name: "Today" }).waitFor();
    // A page that shows what a new page shows anyway has nothing to report.
    await page.waitForTimeout(300);
    expect(lastState()).toBeUndefined();

    await page.getByRole("button", { name: "Previous day" }).click();
    await page.getByRole("button", { name: "Previous day" }).click();
    const chosen = localDaysAgo(2);
    await expect.poll(lastState).toEqual({ view: "dashboard", day: chosen });

    await page.getByRole("button", { name: "Analytics" }).click();
    await page.getByRole("button", { name: "30 days" }).click();
    await expect.poll(lastState).toEqual({ view: "analytics", range: 30 });

    // The dashboard is shown again on the day it was left on.
    await page.getByRole("button", { name: "Back to dashboard" }).click();
    await expect.poll(lastState).toEqual({ view: "dashboard", day: chosen });
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByText("Tool 39").waitFor();
    await page.locator(".page").evaluate((e) => e.scrollTo(0, 900));
    await expect.poll(lastState).toEqual({ view: "settings", scroll: 900 });
    await page.close();
  });

  it("comes back on a chosen past day, and on the new today when it showed today", async () => {
    const page = await reopen({ view: "dashboard", day: localDaysAgo(3) });
    await page.getByTestId("day-title").filter({ hasText: /day, / }).waitFor();
    expect(await page.getByLabel("Pick a day").inputValue()).toBe(localDaysAgo(3));
    await page.close();

    const today = await reopen({ view: "dashboard" });
    await today.getByRole("heading", { name: "Today" }).waitFor();
    await today.close();
  });

  it("comes back on the analytics range, and in settings scrolled where it was once the list has loaded", async () => {
    const ranges = () => s.calls.filter((c) => c.cmd === "range_summary").map((c) => (c.args.bounds as number[]).length - 1);
    const before = ranges().length;
    const analytics = await reopen({ view: "analytics", range: 14 });
    await analytics.getByRole("heading", { name: "Analytics" }).waitFor();
    expect(await analytics.getByRole("button", { name: "14 days" }).getAttribute("aria-pressed")).toBe("true");
    // The first thing it asks is the kept range, not the default one.
    await expect.poll(() => ranges().slice(before)).toEqual([14]);
    await analytics.close();

    const settings = await reopen({ view: "settings", scroll: 900 }, 500);
    await settings.getByRole("heading", { name: "Settings" }).waitFor();
    await settings.getByText("Tool 39").waitFor();
    await expect.poll(() => scrolled(settings)).toBe(900);
    await settings.close();
  });

  it("keeps the dashboard's day when the user goes to Settings and back", async () => {
    const page = await s.open("main");
    await page.getByRole("heading", { name: "Today" }).waitFor();
    await page.getByRole("button", { name: "Previous day" }).click();
    await page.getByRole("button", { name: "Previous day" }).click();
    const title = await page.getByTestId("day-title").textContent();
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("heading", { name: "Settings" }).waitFor();
    await page.getByRole("button", { name: "Back to dashboard" }).click();
    await page.getByRole("heading", { name: title! }).waitFor();
    expect(await page.getByLabel("Pick a day").inputValue()).toBe(localDaysAgo(2));
    await page.close();
  });

  it("paints its first frame in the stored theme, before the page's modules run", async () => {
    await s.command("set_theme", { theme: "light" });
    try {
      const page = await s.open("main", undefined, async (p) => {
        // The modules never arrive: what shows is what the head did alone.
        await p.route("**/assets/*.js", (route) => route.fulfill({ contentType: "text/javascript", body: "" }));
      });
      await page.waitForLoadState("domcontentloaded");
      expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
      expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe("rgb(246, 246, 248)");
      await page.close();
    } finally {
      await s.command("set_theme", { theme: "system" });
    }
  });

  it("starts on the dashboard, today, from a state it cannot use", async () => {
    for (const state of [{ view: "welcome" }, { view: "analytics", range: 400, day: "x" }, { day: "2026-02-30" }]) {
      const page = await reopen(state);
      const view = state.view === "analytics" ? "Analytics" : "Today";
      await page.getByRole("heading", { name: view }).waitFor();
      if (view === "Analytics") expect(await page.getByRole("button", { name: "7 days" }).getAttribute("aria-pressed")).toBe("true");
      await page.close();
    }
  });
});

// The local date `n` days ago, as the test process sees it (the browser shares its time zone).
function localDaysAgo(n: number) {
  const d = new Date();
  const day = new Date(d.getFullYear(), d.getMonth(), d.getDate() - n);
  const pad = (v: number) => String(v).padStart(2, "0");
  return `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`;
}
