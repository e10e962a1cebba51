// "Export…" in Settings writes, through the save dialog's answer, exactly the
// file `hourloom-cli export` writes; a cancelled dialog changes nothing.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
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

  it("changes nothing when the dialog is cancelled, and shows a failed write", async () => {
    const before = await message();
    s.host.answerSaveDialog(null);
    const { first, last } = await days();
    await exportRange(first, last, "CSV");
    await expect.poll(() => s.calls.filter((c) => c.cmd === "export_sessions").length).toBe(3);
    await page.waitForTimeout(200);
    expect(await message()).toBe(before);

    const nowhere = join(out, "missing", "sessions.csv");
    s.host.answerSaveDialog(nowhere);
    await exportRange(first, last, "CSV");
    await expect.poll(message).toMatch(/^Error: cannot write .*sessions\.csv: No such file or directory$/);
    expect(existsSync(nowhere)).toBe(false);
  });

  it("offers Export only for a range in order", async () => {
    await page.getByLabel("First day to export").fill("2026-03-05");
    await page.getByLabel("Last day to export").fill("2026-03-04");
    expect(await page.getByRole("button", { name: "Export…" }).isDisabled()).toBe(true);
  });
});
