import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { skipReason, startSession, type Session } from "./harness";

const GREEN = "rgb(0, 210, 148)";
const AMBER = "rgb(252, 187, 0)";
const GREY = "rgb(113, 113, 123)";
const EDITOR = { path: "/usr/bin/editor", name: "Editor" };

describe.skipIf(skipReason)("widget", () => {
  let s: Session;
  let page: Page;
  const label = () => page.locator(".widget-label").textContent();
  const dot = () => page.getByTestId("widget-dot").evaluate((e) => getComputedStyle(e).backgroundColor);
  const buttons = () => page.locator(".widget-head button").evaluateAll((b) => b.map((e) => e.getAttribute("aria-label")));
  const calls = (cmd: string) => s.calls.filter((c) => c.cmd === cmd);

  beforeAll(async () => {
    s = await startSession();
    await s.command("set_widget_enabled", { enabled: true });
    page = await s.open("widget", { width: 248, height: 44 }, (p) => p.clock.install());
    await page.getByTestId("widget").waitFor();
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it("is a transparent page holding only the pill", async () => {
    const backgrounds = await page.evaluate(() =>
      [document.documentElement, document.body, document.getElementById("root")!].map((e) => getComputedStyle(e).backgroundColor),
    );
    expect(backgrounds).toEqual(["rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)"]);
    const box = await page.getByTestId("widget").boundingBox();
    expect(box).toEqual({ x: 0, y: 0, width: 248, height: 44 });
  });

  it("says tracking is off before consent, with only the expand button", async () => {
    await expect.poll(label).toBe("Tracking off");
    expect(await dot()).toBe(GREY);
    expect(await buttons()).toEqual(["Expand"]);
  });

  it("opens the panel only after the window grew, and shows a dash until today is loaded", async () => {
    await s.command("set_tracking_consent", { consented: true });
    await expect.poll(label).toBe("Waiting");
    const releaseResize = s.hold((cmd, args) => cmd === "set_widget_expanded" && args.expanded === true);
    const releaseLoad = s.hold((cmd) => cmd === "day_summary");
    await page.getByRole("button", { name: "Expand" }).click();
    await page.waitForTimeout(200);
    expect(await page.locator(".widget-panel").count()).toBe(0);
    releaseResize();
    await page.locator(".widget-panel").waitFor();
    expect(page.viewportSize()).toEqual({ width: 280, height: 236 });
    expect(await page.locator(".widget-total .value").textContent()).toBe("—");
    expect(await page.locator(".widget-apps").count()).toBe(0);
    releaseLoad();
    await expect.poll(() => page.locator(".widget-total .value").textContent()).toBe("0s");
    expect(await page.locator(".widget-apps").textContent()).toBe("Nothing tracked yet today.");
    expect(await buttons()).toEqual(["Pause tracking", "Collapse"]);

    await page.getByRole("button", { name: "Open dashboard" }).click();
    await expect.poll(() => calls("open_dashboard").length).toBe(1);
  });

  it("reloads today's panel every 30 seconds while expanded", async () => {
    const before = calls("day_summary").length;
    await page.clock.runFor(30_000);
    await expect.poll(() => calls("day_summary").length).toBe(before + 1);
  });

  it("removes the panel before the window shrinks", async () => {
    const release = s.hold((cmd, args) => cmd === "set_widget_expanded" && args.expanded === false);
    await page.getByRole("button", { name: "Collapse" }).click();
    await expect.poll(() => page.locator(".widget-panel").count()).toBe(0);
    expect(page.viewportSize()).toEqual({ width: 280, height: 236 });
    release();
    await expect.poll(() => page.viewportSize()).toEqual({ width: 248, height: 44 });
    const before = calls("day_summary").length;
    await page.clock.runFor(60_000);
    expect(calls("day_summary").length).toBe(before);
  });

  it("shows the application and its running session time while tracking", async () => {
    s.probe({ app: EDITOR, idle: 0, locked: false });
    await expect.poll(label).toBe("Editor");
    expect(await dot()).toBe(GREEN);
    const time = page.locator(".widget-time");
    const seconds = async () => {
      const parts = (await time.textContent())!.split(":").map(Number);
      return parts.reduce((a, b) => a * 60 + b, 0);
    };
    expect(await time.textContent()).toMatch(/^\d+:\d\d$/);
    const start = await seconds();
    await page.clock.runFor(65_000);
    await expect.poll(seconds).toBeGreaterThanOrEqual(start + 65);
    expect(await seconds()).toBeLessThanOrEqual(start + 66);
  });

  it.each([
    ["idle", { idle: 3_600_000 }, "Idle"],
    ["locked", { idle: 0, locked: true }, "Locked"],
  ])("shows %s without a running time", async (_name, probe, text) => {
    s.probe(probe);
    await expect.poll(label).toBe(text);
    expect(await dot()).toBe(GREY);
    expect(await page.locator(".widget-time").count()).toBe(0);
  });

  it("pauses and resumes from the pill, following the host's state", async () => {
    s.probe({ app: EDITOR, idle: 0, locked: false });
    await expect.poll(label).toBe("Editor");
    await page.getByRole("button", { name: "Pause tracking" }).click();
    await expect.poll(label).toBe("Paused");
    expect(await dot()).toBe(AMBER);
    expect(await buttons()).toEqual(["Resume tracking", "Expand"]);
    await page.getByRole("button", { name: "Resume tracking" }).click();
    await expect.poll(label).toBe("Editor");
  });

  it("starts a window move from the pill but never from its buttons", async () => {
    const before = s.windowRequests.length;
    await page.getByRole("button", { name: "Expand" }).dispatchEvent("pointerdown", { button: 0, bubbles: true });
    await page.locator(".widget-label").dispatchEvent("pointerdown", { button: 2, bubbles: true });
    await page.waitForTimeout(100);
    expect(s.windowRequests.length).toBe(before);
    await page.locator(".widget-label").dispatchEvent("pointerdown", { button: 0, bubbles: true });
    await expect.poll(() => s.windowRequests.slice(before)).toEqual([{ window: "start_drag" }]);
  });

  it("stores one position, 600 ms after the last move", async () => {
    const move = (x: number, y: number) =>
      page.evaluate(([px, py]) => (window as any).__HOURLOOM__.dispatch("window://moved", { x: px, y: py }), [x, y]);
    // Real time must not advance the page's clock while the test looks.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    for (let i = 0; i < 10; i++) {
      await move(100 + i * 10, 50 - i);
      await page.clock.runFor(300);
    }
    await move(-1200, 340);
    await page.clock.runFor(599);
    await page.waitForTimeout(100);
    expect(calls("save_widget_position").map((c) => c.args)).toEqual([]);
    await page.clock.runFor(1);
    await expect.poll(() => calls("save_widget_position").map((c) => c.args)).toEqual([{ x: -1200, y: 340 }]);
    await page.clock.resume();
  });

  it("re-themes at once when the theme changes elsewhere", async () => {
    await s.command("set_theme", { theme: "light" });
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
    await s.command("set_theme", { theme: "dark" });
    await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
  });
});
