// "Export…" in Settings writes, through the save dialog's answer, exactly the
// file `hourloom-cli export` writes; a cancelled dialog changes nothing.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { skipReason, startSession, type Session } from "./harness";

describe.skipIf(skipReason)("export from the window", () => {
  let s: Session;
  let page: Page;
  let out: string;
  const message = () => page.getByTestId("status-message").textContent();

  beforeAll(async () => {
    s = await startSession({ seedDays: 6, seed: 12 });
    await s.command("set_tracking_consent", { consented: true });
    out = mkdtempSync(join(tmpdir(), "hourloom-ui-export-"));
    page = await s.open("main");
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Export…" }).waitFor();
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
    rmSync(out, { recursive: true, force: true });
  });

  async function exportRange(first: string, last: string, format: "CSV" | "JSON") {
    await page.getByLabel("First day to export").fill(first);
    await page.getByLabel("Last day to export").fill(last);
    await page.getByRole("group", { name: "Export format" }).getByRole("button", { name: format }).click();
    await page.getByRole("button", { name: "Export…" }).click();
  }

  const days = () =>
    page.evaluate(() => {
      const ymd = (d: Date) =>
        `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
      const d = new Date();
      const first = new Date(d.getFullYear(), d.getMonth(), d.getDate() - 5);
      return { first: ymd(first), last: ymd(d) };
    });

  it.each(["csv", "json"] as const)("writes the same %s file as hourloom-cli export", async (format) => {
    const { first, last } = await days();
    const target = join(out, `window.${format}`);
    s.host.answerSaveDialog(target);
    await exportRange(first, last, format === "csv" ? "CSV" : "JSON");
    await expect.poll(message).toBe(`Exported to ${target}`);
    const dialog = s.calls.filter((c) => c.cmd === "export_sessions").at(-1)!;
    expect(dialog.args).toEqual({ from: first, to: last, format });

    const reference = join(out, `cli.${format}`);
    s.exportWithCli(["--format", format, "--from", first, "--to", last, "--output", reference]);
    const written = readFileSync(target, "utf8");
    expect(written.length).toBeGreaterThan(100);
    expect(written).toBe(readFileSync(reference, "utf8"));
    if (format === "csv") await s.screenshot(page, "settings-export");
  });

  it("writes nothing when the dialog is cancelled and leaves no word of the last export, and shows a failed write", async () => {
    expect(await message()).toMatch(/^Exported to /);
    s.host.answerSaveDialog(null);
    const { first, last } = await days();
    await exportRange(first, last, "CSV");
    await expect.poll(() => s.calls.filter((c) => c.cmd === "export_sessions").length).toBe(3);
    await expect.poll(() => page.getByTestId("status-message").count()).toBe(0);

    const nowhere = join(out, "missing", "sessions.csv");
    s.host.answerSaveDialog(nowhere);
    await exportRange(first, last, "CSV");
    await expect.poll(message).toMatch(/^Error: cannot write .*sessions\.csv: No such file or directory$/);
    expect(existsSync(nowhere)).toBe(false);
  });

  it("says that a range has no sessions rather than reporting a file of only a header", async () => {
    const target = join(out, "empty.csv");
    s.host.answerSaveDialog(target);
    await exportRange("2001-02-03", "2001-02-04", "CSV");
    await expect.poll(message).toBe(`No sessions from 2001-02-03 to 2001-02-04: ${target} holds none`);
    expect(readFileSync(target, "utf8").trim().split("\n")).toHaveLength(1);
  });

  it.each([
    { first: "2026-03-05", last: "2026-03-04", why: "The first day is after the last." },
    { first: "", last: "2026-03-04", why: "Enter both days as complete dates." },
  ])("does not export $first to $last, and says why", async ({ first, last, why }) => {
    await page.getByLabel("First day to export").fill(first);
    await page.getByLabel("Last day to export").fill(last);
    const button = page.getByRole("button", { name: "Export…" });
    expect(await button.getAttribute("aria-disabled")).toBe("true");
    expect(await page.getByTestId("export-state").textContent()).toBe(why);
    const count = s.calls.length;
    await button.click({ force: true });
    await page.waitForTimeout(100);
    expect(s.calls.length).toBe(count);
  });

  it("shows the open save dialog, lines up with the other rows and wraps a long path inside its card", async () => {
    const { first, last } = await days();
    const deep = join(out, "a-folder-with-a-rather-long-name-".repeat(4));
    mkdirSync(deep, { recursive: true });
    const target = join(deep, "sessions-exported-from-the-settings-view-of-hourloom.csv");
    const release = s.hold((cmd) => cmd === "export_sessions");
    s.host.answerSaveDialog(target);
    await page.setViewportSize({ width: 900, height: 600 });
    await exportRange(first, last, "CSV");
    await expect.poll(() => page.getByTestId("export-state").textContent()).toBe("Choose where to save in the dialog…");
    await s.screenshot(page, "settings-export-dialog-open");
    release();
    await expect.poll(message).toBe(`Exported to ${target}`);
    // Every row's controls end at the same right edge, and the message stays inside the card.
    const edges = await page.locator(".card .row-control").evaluateAll((rows) => rows.map((r) => Math.round(r.getBoundingClientRect().right)));
    expect(new Set(edges).size).toBe(1);
    const fits = await page.getByTestId("status-message").evaluate((m) => {
      const card = m.closest(".card")!.getBoundingClientRect();
      return m.getBoundingClientRect().right <= card.right && m.scrollWidth <= m.clientWidth;
    });
    expect(fits).toBe(true);
    expect(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth)).toBe(true);
    await page.getByRole("button", { name: "Export…" }).scrollIntoViewIfNeeded();
    await s.screenshot(page, "settings-export-long-path");
    await page.setViewportSize({ width: 1180, height: 760 });
  });
});
