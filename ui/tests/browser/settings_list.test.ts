// Settings with many applications: the filter and the switch narrow the list,
// which scrolls in its own area, and feedback appears beside its control and in
// the live region however far the page is scrolled.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { skipReason, startSession, type Session } from "./harness";

// 150 applications: every tenth excluded, and two "Terminal"s in different folders.
const APPS = Array.from({ length: 150 }, (_, i) => ({
  name: i === 149 ? "Terminal" : `Tool ${String(i).padStart(3, "0")}`,
  path: i === 149 ? "/opt/other/bin/terminal" : `/usr/lib/suite-${i % 3}/tool-${i}`,
  excluded: i % 10 === 0,
}));

describe.skipIf(skipReason)("settings with many applications", () => {
  let s: Session;
  let page: Page;
  const rows = () => page.locator(".app-list-row");

  beforeAll(async () => {
    s = await startSession({ seedDays: 2, seed: 8, apps: [...APPS, { name: "Terminal", path: "/usr/bin/terminal" }] });
    await s.command("set_tracking_consent", { consented: true });
    page = await s.open("main");
    await page.getByRole("button", { name: "Settings" }).click();
    await rows().first().waitFor();
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it.each([
    // filter, excluded only, rows shown: the seeded ones have other names and paths
    { filter: "", excludedOnly: false, expected: (all: number) => all },
    { filter: "tool 01", excludedOnly: false, expected: () => 10 },
    // 50 paths in suite-2, less the last, which is a Terminal elsewhere.
    { filter: "SUITE-2", excludedOnly: false, expected: () => 49 },
    { filter: "", excludedOnly: true, expected: () => 15 },
    { filter: "suite-0", excludedOnly: true, expected: () => 5 },
    { filter: "no such application", excludedOnly: false, expected: () => 0 },
  ])("filter '$filter', excluded only $excludedOnly", async ({ filter, excludedOnly, expected }) => {
    const all = (await s.command<unknown[]>("list_apps")).length;
    await page.getByLabel("Filter applications").fill(filter);
    const toggle = page.getByRole("switch", { name: "Excluded only" });
    if ((await toggle.getAttribute("aria-checked")) !== String(excludedOnly)) await toggle.click();
    await expect.poll(() => rows().count()).toBe(expected(all));
    if (expected(all) === 0) expect(await page.getByText("No applications match.").count()).toBe(1);
    if (filter === "tool 01" && !excludedOnly) await s.screenshot(page, "settings-filter");
  });

  it("scrolls the list in its own area and names the folder of a shared name", async () => {
    await page.getByLabel("Filter applications").fill("");
    const toggle = page.getByRole("switch", { name: "Excluded only" });
    if ((await toggle.getAttribute("aria-checked")) === "true") await toggle.click();
    const list = page.getByTestId("app-list");
    const box = await list.evaluate((e) => ({ client: e.clientHeight, scroll: e.scrollHeight }));
    expect(box.scroll).toBeGreaterThan(box.client);
    expect(box.client).toBeLessThan(500);
    const folders = await page.locator(".app-folder").allTextContents();
    expect(folders.sort()).toEqual([" · /opt/other/bin", " · /usr/bin"]);
  });

  it("shows feedback beside the control and in the live region on a scrolled page", async () => {
    const select = page.getByLabel("Idle threshold");
    s.failNext("set_idle_threshold", "database is locked");
    await page.locator(".page").evaluate((e) => e.scrollTo(0, e.scrollHeight));
    // A control far down the page, then one at the top.
    await page.getByRole("button", { name: "Delete", exact: true }).click();
    await page.getByRole("button", { name: "Confirm delete" }).click();
    const message = page.getByTestId("status-message");
    await expect.poll(() => message.textContent()).toBe("Range deleted");
    expect(await message.isVisible()).toBe(true);
    expect(await inView(page, "status-message")).toBe(true);
    expect(await page.getByTestId("live-region").textContent()).toBe("Range deleted");
    await s.screenshot(page, "settings-feedback");

    // A user brings the control into view to use it; the answer must then be there too.
    await select.scrollIntoViewIfNeeded();
    await select.selectOption("10");
    await expect.poll(() => message.textContent()).toBe("Error: database is locked");
    expect(await inView(page, "status-message")).toBe(true);
    expect(await page.getByTestId("live-region").textContent()).toBe("Error: database is locked");
    expect(await page.getByRole("status").filter({ hasText: "Error: database is locked" }).count()).toBe(1);
  });
});

function inView(page: Page, testId: string) {
  return page.getByTestId(testId).evaluate((e) => {
    const r = e.getBoundingClientRect();
    return r.top >= 0 && r.bottom <= window.innerHeight;
  });
}
