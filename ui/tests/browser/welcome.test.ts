import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { skipReason, startSession, type Session } from "./harness";

describe.skipIf(skipReason)("welcome and consent", () => {
  let s: Session;
  let page: Page;
  beforeAll(async () => {
    s = await startSession();
    page = await s.open("main");
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it("shows the welcome screen with the data file, even when asked to navigate to settings", async () => {
    await page.getByRole("heading", { name: "Welcome to Hourloom" }).waitFor();
    await page.evaluate(() => (window as any).__HOURLOOM__.dispatch("navigate", "settings"));
    const settings = await s.command<{ dataDir: string }>("get_settings");
    const code = await page.locator("code").textContent();
    expect(code).toMatch(/[\\/]hourloom\.db$/);
    expect(code!.startsWith(settings.dataDir.replace(/[\\/]+$/, ""))).toBe(true);
    expect(code!.match(/hourloom\.db/g)).toHaveLength(1);
    expect(await page.getByRole("heading", { name: "Welcome to Hourloom" }).isVisible()).toBe(true);
    await s.screenshot(page, "welcome-dark");
  });

  it("enables the start button only while the box is checked, and the label toggles it", async () => {
    const start = page.getByRole("button", { name: "Start tracking" });
    expect(await start.isDisabled()).toBe(true);
    await page.getByText("I understand what Hourloom tracks").click();
    expect(await page.getByRole("checkbox").isChecked()).toBe(true);
    expect(await start.isEnabled()).toBe(true);
    await page.getByText("I understand what Hourloom tracks").click();
    expect(await start.isDisabled()).toBe(true);
  });

  it("shows a failed consent and keeps the box checked; tracking does not start", async () => {
    await page.getByRole("checkbox").check();
    s.failNext("set_tracking_consent", "database is locked");
    await page.getByRole("button", { name: "Start tracking" }).click();
    await page.getByText("Could not save your choice: database is locked", { exact: true }).waitFor();
    expect(await page.getByRole("checkbox").isChecked()).toBe(true);
    expect(await page.getByRole("button", { name: "Start tracking" }).isEnabled()).toBe(true);
    expect((await s.command<{ consented: boolean }>("get_settings")).consented).toBe(false);
  });

  it("starts tracking and shows today's dashboard, not the settings it was asked for earlier", async () => {
    await s.command("set_theme", { theme: "light" });
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
    await s.screenshot(page, "welcome-light");
    await page.getByRole("button", { name: "Start tracking" }).click();
    await page.getByRole("heading", { name: "Today" }).waitFor();
    expect((await s.command<{ consented: boolean }>("get_settings")).consented).toBe(true);
    expect(await page.getByRole("heading", { name: "Settings" }).count()).toBe(0);
  });
});
