// Three computers through one sync folder: this one, served to the page, and
// two others written by hourloom-cli as another computer would.
import { mkdtempSync, renameSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { availability, skipReason, startSession, type Session } from "./harness";
import { otherComputer } from "./host";

type Status = { folder: string | null; computers: { name: string; hidden: boolean }[] };
type Day = { totalSeconds: number };

describe.skipIf(skipReason)("all computers", () => {
  let s: Session;
  let page: Page;
  const folder = mkdtempSync(join(tmpdir(), "hourloom-ui-sync-"));
  const others: string[] = [];

  beforeAll(async () => {
    if ("skip" in availability) return;
    others.push(otherComputer(availability.cli, folder, "Desk", 3, 21));
    others.push(otherComputer(availability.cli, folder, "Studio", 3, 22));
    s = await startSession({ seedDays: 3, seed: 11 });
    await s.command("set_tracking_consent", { consented: true });
    await s.command("set_sync_folder", { folder });
    await s.command("sync_now");
    page = await s.open("main");
    await page.getByRole("heading", { name: "Today" }).waitFor();
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
    for (const dir of [folder, ...others]) rmSync(dir, { recursive: true, force: true });
  });

  it("adds the other computers' time with the switch, and names each session's computer", async () => {
    const all = page.getByRole("button", { name: "All computers" });
    await all.waitFor();
    const summaries = () => s.calls.filter((c) => c.cmd === "day_summary");
    const last = () => summaries().at(-1)!;
    await expect.poll(() => last().args.devices).toBe("this");
    const alone = (last().reply as { ok: Day }).ok.totalSeconds;

    await all.click();
    await expect.poll(() => last().args.devices).toBe("all");
    expect(await all.getAttribute("aria-pressed")).toBe("true");
    const together = (last().reply as { ok: Day }).ok.totalSeconds;
    expect(together).toBeGreaterThan(alone);
    const table = page.getByRole("table", { name: "Sessions of the day" });
    await expect.poll(() => table.getByRole("columnheader", { name: "Computer" }).count()).toBe(1);
    // Whichever of the others worked today so far: the seeds differ by computer.
    expect(await table.getByRole("cell", { name: /^(Desk|Studio)$/ }).count()).toBeGreaterThan(0);
    await s.screenshot(page, "dashboard-three-computers", true);

    // The choice holds in Analytics too.
    await page.getByRole("button", { name: "Analytics" }).click();
    await expect.poll(() => s.calls.filter((c) => c.cmd === "range_summary").at(-1)?.args.devices).toBe("all");
    await page.getByRole("button", { name: "Back to dashboard" }).click();
  });

  it("lists the other computers in Settings and forgets one after a second click", async () => {
    await page.getByRole("button", { name: "Settings" }).click();
    const list = page.getByTestId("computer");
    await expect.poll(() => list.count()).toBe(2);
    expect(await page.getByTestId("privacy-sync").count()).toBe(1);
    expect(await page.locator(".row", { hasText: "Delete all data" }).locator(".row-hint").textContent()).toBe(
      "Removes every session and application of this computer, here and in its sync file. Settings are kept. Other computers keep theirs; Forget hides one.",
    );
    const desk = list.filter({ hasText: "Desk" });
    await desk.getByRole("button", { name: "Forget", exact: true }).click();
    expect((await s.command<Status>("sync_status")).computers.every((c) => !c.hidden)).toBe(true);
    await desk.getByRole("button", { name: "Forget Desk?" }).click();
    await expect.poll(async () => (await s.command<Status>("sync_status")).computers.find((c) => c.name === "Desk")?.hidden).toBe(true);
    await expect.poll(() => desk.textContent()).toContain("Forgotten");
    await desk.getByRole("button", { name: "Show again" }).click();
    await expect.poll(async () => (await s.command<Status>("sync_status")).computers.find((c) => c.name === "Desk")?.hidden).toBe(false);
  });

  it("says in Settings why the folder could not be used, until it can", async () => {
    const reopen = async () => {
      await page.getByRole("button", { name: "Back to dashboard" }).click();
      await page.getByRole("button", { name: "Settings" }).click();
      await page.getByTestId("computers").waitFor();
    };
    const unplugged = `${folder}-unplugged`;
    renameSync(folder, unplugged);
    try {
      await s.command("sync_now");
      await reopen();
      await expect.poll(() => page.getByTestId("sync-problem").textContent()).toBe("The sync folder is not there.");
    } finally {
      renameSync(unplugged, folder);
    }
    await s.command("sync_now");
    await reopen();
    expect(await page.getByTestId("sync-problem").count()).toBe(0);
  });
});

describe.skipIf(skipReason)("choosing the sync folder", () => {
  let s: Session;
  let page: Page;
  const folder = mkdtempSync(join(tmpdir(), "hourloom-ui-chosen-"));
  let other = "";

  beforeAll(async () => {
    if ("skip" in availability) return;
    other = otherComputer(availability.cli, folder, "Laptop", 2, 31);
    s = await startSession({ seedDays: 2, seed: 13 });
    await s.command("set_tracking_consent", { consented: true });
    page = await s.open("main");
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Choose…" }).waitFor();
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
    for (const dir of [folder, other]) rmSync(dir, { recursive: true, force: true });
  });

  const field = () => page.getByLabel("Sync folder", { exact: true });
  const chosen = () => s.calls.filter((c) => c.cmd === "choose_sync_folder").length;
  const inUse = async () => (await s.command<Status>("sync_status")).folder;

  it("changes nothing and says nothing when the chooser is cancelled", async () => {
    s.host.answerFolderDialog(null);
    await page.getByRole("button", { name: "Choose…" }).click();
    await expect.poll(chosen).toBe(1);
    expect(await field().inputValue()).toBe("");
    expect(await inUse()).toBeNull();
    expect(await page.getByTestId("status-message").count()).toBe(0);
  });

  it("uses a chosen folder at once and lists the computers found there", async () => {
    s.host.answerFolderDialog(folder);
    await page.getByRole("button", { name: "Choose…" }).click();
    await expect.poll(() => page.getByTestId("status-message").textContent()).toBe("Sync folder set");
    expect(await field().inputValue()).toBe(folder);
    expect(await inUse()).toBe(folder);
    await expect.poll(() => page.getByTestId("computer").filter({ hasText: "Laptop" }).count()).toBe(1);
  });

  it("refuses a chosen place that is no folder, and keeps the folder in use", async () => {
    s.host.answerFolderDialog(join(folder, "gone"));
    await page.getByRole("button", { name: "Choose…" }).click();
    await expect.poll(() => page.getByTestId("status-message").textContent()).toBe(
      "Error: the sync folder must be an existing folder",
    );
    expect(await field().inputValue()).toBe(folder);
    expect(await inUse()).toBe(folder);
  });
});
