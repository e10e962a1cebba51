// Pictures of every view in both themes, for people to look at; the build
// folder keeps them (HOURLOOM_SCREENSHOTS).
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { skipReason, startSession, type Session } from "./harness";

const THEMES = ["dark", "light"] as const;

describe.skipIf(skipReason)("screenshots", () => {
  let s: Session;
  let main: Page;
  let widget: Page;
  const themed = (page: Page, theme: string) =>
    expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme);

  beforeAll(async () => {
    s = await startSession({ seedDays: 30, seed: 42 });
    await s.command("set_tracking_consent", { consented: true });
    await s.command("set_widget_enabled", { enabled: true });
    s.probe({ app: { path: "/usr/share/code/code", name: "Visual Studio Code" }, idle: 0, locked: false });
    main = await s.open("main");
    widget = await s.open("widget", { width: 248, height: 44 });
    await main.getByTestId("tracker-pill").waitFor();
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it.each(THEMES)("dashboard, analytics and settings in %s", async (theme) => {
    await s.command("set_theme", { theme });
    await themed(main, theme);
    const today = await main.locator(".stat-value").first().textContent().catch(() => null);
    if (!today || !/h/.test(today)) {
      await main.getByRole("button", { name: "Previous day" }).click();
      await main.getByRole("heading", { name: "Yesterday" }).waitFor();
    }
    await main.locator("[data-testid=day-body]:not(.stale) .stat-value").first().waitFor();
    const widths = await main.locator(".segment").evaluateAll((e) => e.map((x) => x.getBoundingClientRect().width));
    await main.locator(".segment").nth(widths.indexOf(Math.max(...widths))).hover({ force: true });
    await s.screenshot(main, `dashboard-${theme}`);
    await s.screenshot(main, `dashboard-${theme}-full`, true);

    await main.getByRole("button", { name: "Analytics" }).click();
    await main.locator("canvas").first().waitFor();
    await main.getByRole("button", { name: "14 days" }).click();
    await main.waitForTimeout(300);
    const chart = await main.locator("canvas").first().boundingBox();
    await main.mouse.move(chart!.x + chart!.width * 0.62, chart!.y + chart!.height * 0.6);
    await s.screenshot(main, `analytics-${theme}`);
    await s.screenshot(main, `analytics-${theme}-full`, true);

    await main.getByRole("button", { name: "Back to dashboard" }).click();
    await main.getByRole("button", { name: "Settings" }).click();
    await main.getByRole("heading", { name: "Settings" }).waitFor();
    await main.locator(".app-list-row").first().waitFor();
    await s.screenshot(main, `settings-${theme}`);
    await s.screenshot(main, `settings-${theme}-full`, true);
    await main.getByRole("button", { name: "Back to dashboard" }).click();
  });

  it.each(THEMES)("widget collapsed and expanded in %s", async (theme) => {
    await s.command("set_theme", { theme });
    await themed(widget, theme);
    await widget.locator(".widget-time").waitFor();
    await s.screenshot(widget, `widget-collapsed-${theme}`);
    await widget.getByRole("button", { name: "Expand" }).click();
    await widget.locator(".widget-app").first().waitFor();
    await s.screenshot(widget, `widget-expanded-${theme}`);
    await widget.getByRole("button", { name: "Collapse" }).click();
    await expect.poll(() => widget.viewportSize()).toEqual({ width: 248, height: 44 });
  });
});
