// This computer's data folder copied (a cloned disk, a restored backup), the
// copy syncing on under the same identity: the served computer takes a new
// one, and Settings says so until the user has read it.
import { spawnSync } from "node:child_process";
import { cpSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { availability, skipReason, startSession, type Session } from "./harness";

type Report = { identity: string; notice?: string; newIdentity?: string };

describe.skipIf(skipReason)("a copy of this computer", () => {
  let s: Session;
  let page: Page;
  const folder = mkdtempSync(join(tmpdir(), "hourloom-ui-clone-"));
  const copy = mkdtempSync(join(tmpdir(), "hourloom-ui-copy-"));

  beforeAll(async () => {
    if ("skip" in availability) return;
    s = await startSession({ seedDays: 2, seed: 5 });
    await s.command("set_tracking_consent", { consented: true });
    await s.command("set_sync_folder", { folder });
    await s.command("sync_now");
    page = await s.open("main");
    await page.getByRole("heading", { name: "Today" }).waitFor();
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
    for (const dir of [folder, copy]) rmSync(dir, { recursive: true, force: true });
  });

  it("says once, until dismissed, that this computer now syncs as a new one", async () => {
    const before = await s.command<Report>("sync_status");
    expect(before.notice).toBeUndefined();
    cpSync(s.dataDir, copy, { recursive: true });
    const cli = "cli" in availability ? availability.cli : "";
    const written = spawnSync(cli, ["--data-dir", copy, "sync"], { encoding: "utf8" });
    expect(written.status).toBe(0);

    const report = await s.command<Report>("sync_now");
    expect(report.newIdentity).toBe(report.identity);
    expect(report.identity).not.toBe(before.identity);
    await page.getByRole("button", { name: "Settings" }).click();
    const notice = page.getByTestId("sync-notice");
    await expect.poll(() => notice.textContent()).toContain("nothing is counted twice");
    await notice.getByRole("button", { name: "Got it" }).click();
    await expect.poll(() => notice.count()).toBe(0);
    expect((await s.command<Report>("sync_status")).notice).toBeUndefined();
  });
});
