// Every view, in both themes, checked by axe-core: the product's palette has
// known contrast shortfalls, and nothing else may fail; with more contrast
// asked for, nothing at all may.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import axe from "axe-core";
import type { Page } from "playwright-core";
import { skipReason, startSession, type Session } from "./harness";

type Violation = { id: string; nodes: { target: unknown[] }[] };

async function violations(page: Page): Promise<Violation[]> {
  // Evaluated over the debugging channel, which the page's script policy does not cover.
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axe.source);
  return page.evaluate(async () => {
    const run = (window as unknown as { axe: { run: (c: Document, o: object) => Promise<{ violations: Violation[] }> } })
      .axe.run;
    const result = await run(document, { resultTypes: ["violations"] });
    return result.violations.map((v) => ({ id: v.id, nodes: v.nodes.map((n) => ({ target: n.target })) }));
  });
}

const summary = (list: Violation[]) => list.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);

const VIEWS = ["welcome", "dashboard", "analytics", "settings", "widget collapsed", "widget expanded"] as const;
// Chromium's forced-colours emulation draws with a dark system palette whatever
// the page's theme; axe then misjudges the light theme's muted text, which the
// system recolours anyway, so forced colours are checked once, in dark.
const CASES = [
  ...(["dark", "light"] as const).flatMap((theme) =>
    (["default", "more"] as const).map((contrast) => ({ theme, contrast: contrast as "default" | "more" | "forced" })),
  ),
  { theme: "dark" as const, contrast: "forced" as const },
];

describe.skipIf(skipReason)("accessibility of every view", () => {
  let s: Session;
  let main: Page;
  let widget: Page;

  beforeAll(async () => {
    s = await startSession({ seedDays: 10, seed: 5 });
    // The widget's page runs in a window the host has opened; it can then grow.
    await s.command("set_widget_enabled", { enabled: true });
    s.probe({ app: { path: "/usr/bin/editor", name: "Editor" }, idle: 0, locked: false });
    main = await s.open("main");
    widget = await s.open("widget", { width: 248, height: 44 });
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  // Brings a page to the view and waits until it has drawn its data.
  async function show(view: (typeof VIEWS)[number]): Promise<Page> {
    const consented = (await s.command<{ consented: boolean }>("get_settings")).consented;
    if (view === "welcome") {
      if (consented) await s.command("set_tracking_consent", { consented: false });
      await main.getByRole("heading", { name: "Welcome to Hourloom" }).waitFor();
      return main;
    }
    if (!consented) {
      await s.command("set_tracking_consent", { consented: true });
      await main.reload();
    }
    if (view.startsWith("widget")) {
      const expanded = (await widget.getByRole("button", { name: "Collapse" }).count()) > 0;
      if (expanded !== (view === "widget expanded")) {
        await widget.getByRole("button", { name: expanded ? "Collapse" : "Expand" }).click();
      }
      if (view === "widget expanded") await widget.locator(".widget-app, .widget-apps .small-muted").first().waitFor();
      else await widget.getByRole("button", { name: "Expand" }).waitFor();
      return widget;
    }
    const back = main.getByRole("button", { name: "Back to dashboard" });
    if (await back.count()) await back.click();
    await main.getByRole("button", { name: "Analytics" }).waitFor();
    if (view === "dashboard") {
      const today = main.getByRole("button", { name: "Today", exact: true });
      if (await today.count()) await today.click();
      await main.getByRole("heading", { name: "Today" }).waitFor();
      await main.getByRole("button", { name: "Previous day" }).click();
      await main.getByRole("heading", { name: "Yesterday" }).waitFor();
      await main.locator("[data-testid=day-body]:not(.stale) .stat-value").first().waitFor();
      return main;
    }
    await main.getByRole("button", { name: view === "analytics" ? "Analytics" : "Settings" }).click();
    if (view === "analytics") await main.locator("canvas").first().waitFor();
    else await main.locator(".app-list-row").first().waitFor();
    return main;
  }

  it.each(CASES)("$theme theme, $contrast contrast", async ({ theme, contrast }) => {
    await s.command("set_theme", { theme });
    for (const page of [main, widget]) {
      await page.emulateMedia({
        contrast: contrast === "more" ? "more" : "no-preference",
        forcedColors: contrast === "forced" ? "active" : "none",
      });
    }
    const found: string[] = [];
    for (const view of VIEWS) {
      const page = await show(view);
      await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme);
      const list = await violations(page);
      // The dark palette's own colours fall short of AA in places (white on its
      // accent); only that is allowed, and only by default. The light theme has
      // its own danger red, so nothing is allowed there.
      const allowed = contrast === "default" && theme === "dark" ? list.filter((v) => v.id !== "color-contrast") : list;
      found.push(...summary(allowed).map((line) => `${view}: ${line}`));
      if (contrast !== "default" && view !== "welcome" && !view.startsWith("widget")) {
        await s.screenshot(page, `${view}-${theme}-${contrast === "more" ? "high-contrast" : "forced-colors"}`);
      }
    }
    expect(found).toEqual([]);
  });
});

describe.skipIf(skipReason)("the chosen option under forced colours", () => {
  let s: Session;
  let page: Page;
  beforeAll(async () => {
    s = await startSession({ seedDays: 3, seed: 5 });
    await s.command("set_tracking_consent", { consented: true });
    page = await s.open("main");
    await page.emulateMedia({ forcedColors: "active" });
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  const looks = (group: string) =>
    page
      .getByRole("group", { name: group })
      .getByRole("button")
      .evaluateAll((buttons) =>
        buttons.map((b) => {
          const style = getComputedStyle(b);
          return { pressed: b.getAttribute("aria-pressed") === "true", look: `${style.backgroundColor} ${style.color}` };
        }),
      );

  it.each([
    { view: "Analytics", group: "Range" },
    { view: "Settings", group: "Theme" },
    { view: "Settings", group: "Export format" },
  ])("$view: $group", async ({ view, group }) => {
    const back = page.getByRole("button", { name: "Back to dashboard" });
    if ((await page.getByRole("heading", { name: view }).count()) === 0) {
      if (await back.count()) await back.click();
      await page.getByRole("button", { name: view }).click();
    }
    await page.getByRole("group", { name: group }).waitFor();
    const buttons = await looks(group);
    const pressed = buttons.filter((b) => b.pressed);
    const others = buttons.filter((b) => !b.pressed);
    expect(pressed).toHaveLength(1);
    for (const other of others) expect(other.look).not.toBe(pressed[0]!.look);
    await page.getByRole("group", { name: group }).scrollIntoViewIfNeeded();
    await s.screenshot(page, `forced-colors-${group.toLowerCase().replace(" ", "-")}`);
  });
});

describe.skipIf(skipReason)("keyboard and screen readers", () => {
  let s: Session;
  let page: Page;
  const focused = () => page.evaluate(() => document.activeElement?.textContent ?? "");

  beforeAll(async () => {
    s = await startSession({ seedDays: 8, seed: 6 });
    await s.command("set_tracking_consent", { consented: true });
    page = await s.open("main");
    await page.getByRole("heading", { name: "Today" }).waitFor();
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it.each([
    { button: "Analytics", title: "Analytics – Hourloom", heading: "Analytics" },
    { button: "Back to dashboard", title: "Dashboard – Hourloom", heading: "Today" },
    { button: "Settings", title: "Settings – Hourloom", heading: "Settings" },
    { button: "Back to dashboard", title: "Dashboard – Hourloom", heading: "Today" },
  ])("$button moves focus to the heading $heading and names the view", async ({ button, title, heading }) => {
    await page.getByRole("button", { name: button }).click();
    await page.getByRole("heading", { name: heading }).waitFor();
    await expect.poll(focused).toBe(heading);
    expect(await page.title()).toBe(title);
  });

  it("names each day of the week strip with its date and total", async () => {
    await page.getByRole("button", { name: "Previous day" }).click();
    await page.locator("[data-testid=day-body]:not(.stale) [data-testid=week]").waitFor();
    const names = await page.locator("[data-testid=week] button").evaluateAll((b) => b.map((e) => e.getAttribute("aria-label")));
    expect(names).toHaveLength(7);
    for (const name of names) expect(name).toMatch(/^\w+day, \w+ \d{1,2}, \d{4}: (\d+h \d\dm|\d+m|\d+s)$/);
    expect(await page.locator("[data-testid=week] [aria-current=date]").getAttribute("aria-label")).toBe(names[6]);
  });

  it("walks the day's sessions with the arrow keys and tells them in the caption", async () => {
    const caption = page.getByTestId("timeline-caption");
    const track = page.getByTestId("timeline");
    await track.focus();
    await page.keyboard.press("ArrowRight");
    const first = await caption.textContent();
    expect(first).toMatch(/^.+ · \d\d:\d\d.*–\d\d:\d\d.* · \d/);
    await page.keyboard.press("ArrowRight");
    expect(await caption.textContent()).not.toBe(first);
    await page.keyboard.press("Home");
    expect(await caption.textContent()).toBe(first);
    // The same sessions, as a table for screen readers.
    const sessions = await page.locator("table", { has: page.locator("caption", { hasText: "Sessions of the day" }) }).locator("tbody tr").count();
    expect(sessions).toBe(await page.locator(".segment").count());
    expect(await caption.getAttribute("aria-live")).toBe("polite");
  });

  it("draws a focus ring of its own in the accent colour", async () => {
    await page.keyboard.press("Tab");
    const outline = await page.evaluate(() => {
      const style = getComputedStyle(document.activeElement!);
      return { style: style.outlineStyle, color: style.outlineColor };
    });
    const accent = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--accent").trim());
    expect(outline.style).toBe("solid");
    expect(outline.color).toBe(
      `rgb(${parseInt(accent.slice(1, 3), 16)}, ${parseInt(accent.slice(3, 5), 16)}, ${parseInt(accent.slice(5, 7), 16)})`,
    );
  });
});

describe.skipIf(skipReason)("words of the platform", () => {
  it.each([
    { platform: "linux", autostart: "Start at login", device: "this computer" },
    { platform: undefined, autostart: "Start with Windows", device: "this PC" },
  ])("on $platform: $autostart, $device", async ({ platform, autostart, device }) => {
    const s = await startSession();
    try {
      const page = await s.open("main", undefined, async (p) => {
        await p.addInitScript((name) => {
          const host = (window as unknown as { __HOURLOOM__: { platform?: string } }).__HOURLOOM__;
          if (name) host.platform = name;
        }, platform);
      });
      await page.getByText(`A local SQLite database on ${device}:`).waitFor();
      await s.command("set_tracking_consent", { consented: true });
      await page.getByRole("button", { name: "Settings" }).click();
      await page.getByRole("switch", { name: autostart }).waitFor();
      await page.getByText(`Nothing leaves ${device}.`).waitFor();
      expect(s.errors).toEqual([]);
    } finally {
      await s.close();
    }
  });
});
