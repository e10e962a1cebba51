// Keyboard focus is never dropped to the page's body: after an action it stays
// on its control, or moves to the view's heading when the control is gone.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { skipReason, startSession, type Session } from "./harness";

const EXCLUDED = [
  { name: "Excluded One", path: "/opt/one/one", excluded: true },
  { name: "Excluded Two", path: "/opt/two/two", excluded: true },
];

/** What has focus, by its accessible name or text; "body" when nothing has. */
export function focusedName(page: Page) {
  return page.evaluate(() => {
    const e = document.activeElement;
    if (!e || e === document.body) return "body";
    return (e.getAttribute("aria-label") ?? e.textContent ?? "").trim();
  });
}

describe.skipIf(skipReason)("focus after an action", () => {
  let s: Session;
  let page: Page;
  const back = async () => {
    const button = page.getByRole("button", { name: "Back to dashboard" });
    if (await button.count()) await button.click();
    await page.getByRole("button", { name: "Analytics" }).waitFor();
  };

  beforeAll(async () => {
    s = await startSession({ seedDays: 8, seed: 6, apps: EXCLUDED });
    await s.command("set_tracking_consent", { consented: true });
    page = await s.open("main");
    // Yesterday is a whole seeded day, whatever the hour now.
    await page.getByRole("button", { name: "Previous day" }).click();
    await page.locator("[data-testid=day-body]:not(.stale) .week-day").first().waitFor();
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  type Case = { action: string; act: () => Promise<unknown>; focus: string | (() => Promise<string>); check?: () => Promise<void> };
  const CASES: Case[] = [
    {
      action: "Enter on a week bar",
      act: async () => {
        const bar = page.locator(".week-day").nth(3);
        const name = await bar.getAttribute("aria-label");
        await bar.focus();
        await page.keyboard.press("Enter");
        // The picked day is now the strip's last bar, and keeps focus there.
        await expect.poll(() => page.locator("[data-testid=day-body]:not(.stale) .week-day").nth(6).getAttribute("aria-label")).toBe(name);
      },
      focus: () => page.locator(".week-day").nth(6).getAttribute("aria-label").then((n) => n ?? ""),
    },
    {
      action: "Today",
      act: async () => {
        await page.getByRole("button", { name: "Today" }).focus();
        await page.keyboard.press("Enter");
        await page.getByRole("heading", { name: "Today" }).waitFor();
      },
      focus: "Today",
    },
    {
      action: "a dashboard Retry that succeeds",
      act: async () => {
        s.failNext("day_summary", "database is locked");
        await page.getByRole("button", { name: "Previous day" }).click();
        await page.getByRole("button", { name: "Retry" }).focus();
        await page.keyboard.press("Enter");
        await expect.poll(() => page.getByRole("button", { name: "Retry" }).count()).toBe(0);
      },
      focus: "Yesterday",
    },
    {
      action: "an analytics Retry that succeeds",
      act: async () => {
        s.failNext("range_summary", "database is locked");
        await page.getByRole("button", { name: "Analytics" }).click();
        await page.getByRole("button", { name: "Retry" }).focus();
        await page.keyboard.press("Enter");
        await expect.poll(() => page.getByRole("button", { name: "Retry" }).count()).toBe(0);
      },
      focus: "Analytics",
    },
    {
      action: "Export… while the dialog is open and after",
      act: async () => {
        await back();
        await page.getByRole("button", { name: "Settings" }).click();
        const release = s.hold((cmd) => cmd === "export_sessions");
        s.host.answerSaveDialog(null);
        await page.getByRole("button", { name: "Export…" }).focus();
        await page.keyboard.press("Enter");
        await expect.poll(() => page.getByTestId("export-state").textContent()).toBe("Choose where to save in the dialog…");
        await page.waitForTimeout(100);
        expect(await focusedName(page)).toBe("Export…");
        release();
        await expect.poll(() => page.getByTestId("export-state").textContent()).toBe("");
      },
      focus: "Export…",
    },
    {
      action: "un-excluding under Excluded only",
      act: async () => {
        await page.getByRole("switch", { name: "Excluded only" }).click();
        await page.getByRole("switch", { name: "Exclude Excluded One" }).focus();
        await page.keyboard.press("Space");
        await expect.poll(() => page.locator(".app-list-row").count()).toBe(1);
      },
      focus: "Exclude Excluded Two",
    },
    {
      action: "un-excluding the last one under Excluded only",
      act: async () => {
        await page.keyboard.press("Space");
        await page.getByText("No application is excluded.").waitFor();
      },
      focus: "Excluded only",
    },
  ];

  it.each(CASES)("$action", async ({ act, focus }) => {
    await act();
    const expected = typeof focus === "string" ? focus : await focus();
    await expect.poll(() => focusedName(page)).toBe(expected);
  });
});

// Tab alone reaches every control of every view, in a cycle that never passes
// through the page's body.
describe.skipIf(skipReason)("a keyboard-only pass over every view", () => {
  let s: Session;
  let main: Page;
  beforeAll(async () => {
    s = await startSession({ seedDays: 8, seed: 6, apps: EXCLUDED });
    await s.command("set_tracking_consent", { consented: true });
    await s.command("set_widget_enabled", { enabled: true });
    s.probe({ app: { path: "/usr/bin/editor", name: "Editor" }, idle: 0, locked: false });
    main = await s.open("main");
    await main.getByRole("heading", { name: "Today" }).waitFor();
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  /** Marks every control a keyboard user must reach; returns how many. */
  const markControls = (page: Page) =>
    page.evaluate(() => {
      const all = [...document.querySelectorAll<HTMLElement>("button, input, select, [tabindex]")].filter(
        (e) => e.tabIndex >= 0 && !e.matches(":disabled") && !e.closest("[inert]") && e.getClientRects().length > 0,
      );
      all.forEach((e, i) => (e.dataset.kp = String(i)));
      return all.length;
    });

  async function walk(page: Page): Promise<{ reached: Set<string>; lost: number }> {
    const expected = await markControls(page);
    const reached = new Set<string>();
    let lost = 0;
    // A date field takes a Tab for each of its parts.
    for (let i = 0; i < expected * 4 && reached.size < expected; i++) {
      await page.keyboard.press("Tab");
      const at = await page.evaluate(() => {
        const e = document.activeElement as HTMLElement | null;
        return !e || e === document.body ? "body" : (e.dataset.kp ?? e.closest<HTMLElement>("[data-kp]")?.dataset.kp ?? "other");
      });
      if (at === "body") lost++;
      else reached.add(at);
    }
    expect(reached.size, `reached ${[...reached].join(",")}`).toBeGreaterThanOrEqual(expected);
    return { reached, lost };
  }

  it.each([
    { view: "dashboard", open: async () => {
      await main.getByRole("button", { name: "Previous day" }).click();
      await main.locator("[data-testid=day-body]:not(.stale) .week-day").first().waitFor();
    } },
    { view: "analytics", open: async () => {
      await main.getByRole("button", { name: "Analytics" }).click();
      await main.locator(".stat-value").first().waitFor();
    } },
    { view: "settings", open: async () => {
      await main.getByRole("button", { name: "Back to dashboard" }).click();
      await main.getByRole("button", { name: "Settings" }).click();
      await main.locator(".app-list-row").first().waitFor();
    } },
  ])("$view", async ({ open }) => {
    await open();
    // Chromium's own tab cycle goes through the browser's frame, not the body.
    const { lost } = await walk(main);
    expect(lost).toBeLessThanOrEqual(1);
  });

  it("widget", async () => {
    const widget = await s.open("widget", { width: 248, height: 44 });
    await widget.getByRole("button", { name: "Expand" }).click();
    await widget.locator(".widget-panel").waitFor();
    const { lost } = await walk(widget);
    expect(lost).toBeLessThanOrEqual(1);
    await widget.close();
  });
});
