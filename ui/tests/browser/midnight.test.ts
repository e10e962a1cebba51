// A window left open overnight: whatever shows "today" moves to the new date at
// local midnight; a chosen past day stays. The browser's clock is moved, not
// the host's, because the page alone decides which day it asks for.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { skipReason, startSession, type Session } from "./harness";

// 23:59 local time in the machine's zone, which the browser shares.
const EVENING = new Date(2026, 5, 10, 23, 59, 0);
const midnight = (day: number) => new Date(2026, 5, day).getTime();

describe.skipIf(skipReason)("past midnight", () => {
  let s: Session;
  const last = (cmd: string, label: "main" | "widget") => s.calls.filter((c) => c.cmd === cmd && c.label === label).at(-1);

  beforeAll(async () => {
    s = await startSession({ seedDays: 3, seed: 2 });
    await s.command("set_tracking_consent", { consented: true });
    await s.command("set_widget_enabled", { enabled: true });
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  const open = async (label: "main" | "widget") => {
    const size = label === "widget" ? { width: 248, height: 44 } : undefined;
    return s.open(label, size, (p) => p.clock.install({ time: EVENING }));
  };
  const title = (page: Page) => page.getByTestId("day-title").textContent();

  it.each([
    { shown: "today", before: "Today", after: "Today", field: "2026-06-11", from: midnight(11) },
    { shown: "yesterday", before: "Yesterday", after: "Tuesday, Jun 9", field: "2026-06-09", from: midnight(9) },
  ])("a dashboard showing $shown", async ({ shown, before, after, field, from }) => {
    const page = await open("main");
    await page.getByRole("heading", { name: "Today" }).waitFor();
    if (shown === "yesterday") await page.getByRole("button", { name: "Previous day" }).click();
    await expect.poll(() => title(page)).toBe(before);
    await page.clock.fastForward("02:00");
    await expect.poll(() => title(page)).toBe(after);
    // The field is written once the heading is drawn, not in the same step.
    await expect.poll(() => page.getByLabel("Pick a day").inputValue()).toBe(field);
    await expect.poll(() => last("day_summary", "main")?.args.from).toBe(from);
    await expect.poll(() => page.getByLabel("Pick a day").getAttribute("max")).toBe("2026-06-11");
    if (shown === "today") {
      // The 30-second refresh now asks for the new day.
      const count = s.calls.length;
      await page.clock.fastForward(30_000);
      await expect.poll(() => s.calls.slice(count).some((c) => c.cmd === "day_summary" && c.args.from === from)).toBe(true);
      expect(await page.getByRole("button", { name: "Today" }).count()).toBe(0);
    }
    await page.close();
  });

  it("analytics asks again for the range ending with the new day", async () => {
    const page = await open("main");
    await page.getByRole("button", { name: "Analytics" }).click();
    await expect.poll(() => (last("range_summary", "main")?.args.bounds as number[] | undefined)?.at(-1)).toBe(midnight(11));
    await page.clock.fastForward("02:00");
    await expect.poll(() => (last("range_summary", "main")?.args.bounds as number[]).at(-1)).toBe(midnight(12));
    await page.close();
  });

  it("the widget's today moves on and does not show yesterday's total meanwhile", async () => {
    const page = await open("widget");
    await page.getByRole("button", { name: "Expand" }).click();
    await expect.poll(() => last("day_summary", "widget")?.args.from).toBe(midnight(10));
    await expect.poll(() => page.locator(".widget-total .value").textContent()).not.toBe("—");
    const release = s.hold((cmd, args) => cmd === "day_summary" && args.from === midnight(11));
    await page.clock.fastForward("02:00");
    await expect.poll(() => page.locator(".widget-total .value").textContent()).toBe("—");
    release();
    await expect.poll(() => last("day_summary", "widget")?.args.from).toBe(midnight(11));
    await expect.poll(() => page.locator(".widget-total .value").textContent()).toBe("0s");
    await page.close();
  });
});
