import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { skipReason, startSession, type Session } from "./harness";

type SettingsView = { theme: string; idleThresholdMinutes: number; widget: boolean; autostart: boolean; consented: boolean };
type AppEntry = { id: number; name: string; category: string; excluded: boolean };

describe.skipIf(skipReason)("settings", () => {
  let s: Session;
  let page: Page;
  const status = () => page.getByTestId("status-message").textContent();
  const settings = () => s.command<SettingsView>("get_settings");
  const theme = () => page.evaluate(() => document.documentElement.dataset.theme);

  beforeAll(async () => {
    s = await startSession({ seedDays: 3, seed: 11 });
    await s.command("set_tracking_consent", { consented: true });
    await s.command("set_theme", { theme: "dark" });
    await s.command("set_idle_threshold", { minutes: 4 });
    page = await s.open("main", undefined, (p) => p.clock.install());
    await page.getByRole("heading", { name: "Today" }).waitFor();
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });
  beforeEach(async () => {
    if (await page.getByRole("heading", { name: "Settings" }).count()) return;
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("heading", { name: "Settings" }).waitFor();
  });

  it("changes the theme only after the host accepted it", async () => {
    const light = page.getByRole("button", { name: "Light", exact: true });
    s.failNext("set_theme", "database is locked");
    await light.click();
    await expect.poll(status).toBe("Error: database is locked");
    expect(await theme()).toBe("dark");
    expect(await light.getAttribute("aria-pressed")).toBe("false");

    await light.click();
    await expect.poll(theme).toBe("light");
    expect(await light.getAttribute("aria-pressed")).toBe("true");
    expect((await settings()).theme).toBe("light");
    await page.getByRole("button", { name: "Dark", exact: true }).click();
    await expect.poll(theme).toBe("dark");
  });

  it("saves the idle threshold, and a later switch keeps the message", async () => {
    // 4 minutes is not one of the choices: nothing is selected until the user picks one.
    const select = page.getByLabel("Idle threshold");
    const selected = () => select.evaluate((e) => (e as HTMLSelectElement).selectedIndex);
    expect(await selected()).toBe(-1);
    s.failNext("set_idle_threshold", "database is locked");
    await select.selectOption("15");
    await expect.poll(status).toBe("Error: database is locked");
    expect(await selected()).toBe(-1);

    await select.selectOption("15");
    await expect.poll(status).toBe("Idle threshold saved");
    expect(await select.inputValue()).toBe("15");
    expect((await settings()).idleThresholdMinutes).toBe(15);

    const widget = page.getByRole("switch", { name: "Floating widget" });
    await widget.click();
    await expect.poll(() => widget.getAttribute("aria-checked")).toBe("true");
    expect((await settings()).widget).toBe(true);
    expect(await status()).toBe("Idle threshold saved");
  });

  it("leaves a switch as it was when the host refuses", async () => {
    const autostart = page.getByRole("switch", { name: "Start with Windows" });
    const before = await autostart.getAttribute("aria-checked");
    s.failNext("set_autostart", "access denied");
    await autostart.click();
    await expect.poll(status).toBe("Error: access denied");
    expect(await autostart.getAttribute("aria-checked")).toBe(before);
  });

  it("changes an application's category and exclusion once the host confirms", async () => {
    const apps = await s.command<AppEntry[]>("list_apps");
    expect(apps.length).toBeGreaterThan(0);
    const app = apps[0]!;
    const row = page.locator(".app-list-row", { has: page.getByText(app.name, { exact: true }) }).first();
    const target = app.category === "Design" ? "Other" : "Design";
    await row.getByRole("combobox").selectOption(target);
    await expect.poll(async () => (await s.command<AppEntry[]>("list_apps")).find((a) => a.id === app.id)!.category).toBe(target);
    expect(await row.getByRole("combobox").inputValue()).toBe(target);

    await row.getByRole("switch").click();
    await expect.poll(() => row.locator(".excluded").count()).toBe(1);
    expect((await s.command<AppEntry[]>("list_apps")).find((a) => a.id === app.id)!.excluded).toBe(true);
    await row.getByRole("switch").click();
    await expect.poll(() => row.locator(".excluded").count()).toBe(0);
  });

  it("disables Delete for a reversed range and deletes exactly the chosen days", async () => {
    const [first, last] = [page.getByLabel("First day to delete"), page.getByLabel("Last day to delete")];
    const days = await page.evaluate(() => {
      const ymd = (d: Date) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
      const d = new Date();
      d.setDate(d.getDate() - 1);
      const from = new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
      const to = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1).getTime();
      return { today: ymd(new Date()), yesterday: ymd(d), from, to };
    });
    const del = page.getByRole("button", { name: "Delete", exact: true });
    await first.fill(days.today);
    await last.fill(days.yesterday);
    expect(await del.isDisabled()).toBe(true);

    await first.fill(days.yesterday);
    expect(await del.isEnabled()).toBe(true);
    await del.click();
    await page.getByRole("button", { name: "Confirm delete" }).click();
    await expect.poll(status).toBe("Range deleted");
    const call = s.calls.filter((c) => c.cmd === "delete_range").at(-1)!;
    expect(call.args).toEqual({ from: days.from, to: days.to });
    expect((await s.command<{ totalSeconds: number }>("day_summary", { from: days.from, to: days.to })).totalSeconds).toBe(0);
  });

  it("arms Delete everything, disarms after four seconds, and deletes on a second click", async () => {
    const button = () => page.locator(".confirm-btn", { hasText: /Delete everything|Really delete all\?/ });
    // Without a sync folder there is no sync file to speak of.
    const hint = page.locator(".row", { hasText: "Delete all data" }).locator(".row-hint");
    expect(await hint.textContent()).toBe("Removes every session and application. Settings are kept.");
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    await button().click();
    expect(await button().textContent()).toBe("Really delete all?");
    await page.clock.runFor(3_900);
    expect(await button().textContent()).toBe("Really delete all?");
    await page.clock.runFor(200);
    await expect.poll(() => button().textContent()).toBe("Delete everything");
    expect(s.calls.some((c) => c.cmd === "delete_all_data")).toBe(false);
    expect((await s.command<AppEntry[]>("list_apps")).length).toBeGreaterThan(0);

    await button().click();
    await page.clock.runFor(3_000);
    await button().click();
    await expect.poll(status).toBe("All data deleted");
    await page.clock.resume();
    await page.getByText("No applications seen yet.").waitFor();
    expect(await s.command<AppEntry[]>("list_apps")).toEqual([]);
  });

  it("returns to the welcome screen when consent is withdrawn", async () => {
    await page.getByRole("button", { name: "Withdraw consent" }).click();
    await page.getByRole("button", { name: "Stop tracking?" }).click();
    await page.getByRole("heading", { name: "Welcome to Hourloom" }).waitFor();
    expect((await settings()).consented).toBe(false);
  });
});

describe.skipIf(skipReason)("system theme", () => {
  it("follows the OS scheme in the main window, while the widget keeps the scheme it loaded with", async () => {
    const s = await startSession();
    try {
      await s.command("set_tracking_consent", { consented: true });
      await s.command("set_theme", { theme: "system" });
      const main = await s.open("main");
      const widget = await s.open("widget", { width: 248, height: 44 });
      const theme = (p: typeof main) => p.evaluate(() => document.documentElement.dataset.theme);
      await main.getByRole("heading", { name: "Today" }).waitFor();
      await widget.getByTestId("widget").waitFor();
      await expect.poll(() => theme(main)).toBe("dark");
      await expect.poll(() => theme(widget)).toBe("dark");

      await main.emulateMedia({ colorScheme: "light" });
      await widget.emulateMedia({ colorScheme: "light" });
      await expect.poll(() => theme(main)).toBe("light");
      expect(await theme(widget)).toBe("dark");

      // Once the user picks a fixed theme, the OS scheme no longer matters.
      await s.command("set_theme", { theme: "dark" });
      await expect.poll(() => theme(widget)).toBe("dark");
      await expect.poll(() => theme(main)).toBe("dark");
      await main.emulateMedia({ colorScheme: "dark" });
      await main.emulateMedia({ colorScheme: "light" });
      await main.waitForTimeout(100);
      expect(await theme(main)).toBe("dark");
      expect(s.errors).toEqual([]);
    } finally {
      await s.close();
    }
  });
});
