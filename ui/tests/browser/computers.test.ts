// Three computers through one sync folder: this one, served to the page, and
// two others written by hourloom-cli as another computer would.
import { spawnSync } from "node:child_process";
import { mkdtempSync, renameSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { availability, skipReason, startSession, type Session } from "./harness";
import { otherComputer, runSql } from "./host";
import { formatDuration } from "../../src/format";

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

  it.each([900, 1180])("keeps the header on one row at %i px, with a long name in the pill, with or without Today", async (width) => {
    s.probe({ app: { path: "/opt/long/app", name: "Integrated Development Environment Professional" }, idle: 0, locked: false });
    await page.setViewportSize({ width, height: 760 });
    try {
      await expect.poll(() => page.getByTestId("tracker-pill").textContent()).toContain("Integrated");
      const header = page.locator("header.header");
      const today = (await header.boundingBox())!.height;
      await page.getByRole("button", { name: "Previous day" }).click();
      await page.getByRole("heading", { name: "Yesterday" }).waitFor();
      const yesterday = (await header.boundingBox())!.height;
      expect(today).toBeLessThanOrEqual(40);
      expect(yesterday).toBe(today);
      await page.getByRole("button", { name: "Today", exact: true }).click();
      await page.getByRole("heading", { name: "Today" }).waitFor();
    } finally {
      s.probe({ app: null });
      await page.setViewportSize({ width: 1180, height: 760 });
    }
  });

  it("gives each computer a lane of its own, named, whose sessions the pointer and the keys reach", async () => {
    await page.getByRole("button", { name: "Previous day" }).click();
    await page.getByRole("heading", { name: "Yesterday" }).waitFor();
    const track = page.getByTestId("timeline");
    await page.locator("[data-testid=day-body]:not(.stale) [data-testid=lane]").first().waitFor();
    expect(await track.getByRole("group").evaluateAll((g) => g.map((e) => e.getAttribute("aria-label")))).toEqual([
      `Sessions on ${(await s.command<{ name: string }>("sync_status")).name}`,
      "Sessions on Desk",
      "Sessions on Studio",
    ]);
    // Each segment, by its lane: the table lists them lane by lane in the same order.
    const rows = await page
      .getByRole("table", { name: "Sessions of the day" })
      .locator("tbody tr")
      .evaluateAll((trs) => trs.map((tr) => [...tr.children].map((c) => c.textContent ?? "")));
    const boxes = await page.locator(".segment").evaluateAll((els) =>
      els.map((e) => {
        const r = e.getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2, width: r.width };
      }),
    );
    expect(boxes.length).toBe(rows.length);
    const caption = page.getByTestId("timeline-caption");
    const computers = new Set<string>();
    const wide = boxes.flatMap((b, i) => (b.width >= 3 ? [i] : []));
    for (const i of wide.filter((_, k) => k % Math.max(1, Math.floor(wide.length / 24)) === 0)) {
      await page.mouse.move(boxes[i]!.x, boxes[i]!.y);
      const [name, computer, start, end, duration] = rows[i]!;
      expect(await caption.textContent()).toBe(`${name} · ${start}–${end} · ${duration} · ${computer}`);
      computers.add(computer!);
    }
    // Sessions at the same time on different computers no longer cover each other.
    expect(computers.size).toBe(3);

    await s.screenshot(page, "dashboard-lanes-hover");
    // Down moves to the next computer's lane at the same time of day.
    await page.getByRole("heading", { name: "Yesterday" }).hover();
    await track.focus();
    await page.keyboard.press("ArrowRight");
    const first = await caption.textContent();
    expect(first?.endsWith(` · ${rows[0]![1]}`)).toBe(true);
    await page.keyboard.press("ArrowDown");
    expect(await caption.textContent()).toMatch(/ · (Desk|Studio)$/);
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Home");
    expect(await caption.textContent()).toBe(first);
    await page.getByRole("button", { name: "Today", exact: true }).click();
  });

  it("pictures the lanes at 900 and 1180 px, in both themes and under forced colours", async () => {
    await page.getByRole("button", { name: "Previous day" }).click();
    await page.getByRole("heading", { name: "Yesterday" }).waitFor();
    await page.locator("[data-testid=day-body]:not(.stale) [data-testid=lane]").first().waitFor();
    try {
      for (const theme of ["dark", "light"] as const) {
        await s.command("set_theme", { theme });
        await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme);
        for (const width of [900, 1180]) {
          await page.setViewportSize({ width, height: 760 });
          await s.screenshot(page, `dashboard-lanes-${theme}-${width}`);
        }
      }
      await page.emulateMedia({ forcedColors: "active" });
      await s.screenshot(page, "dashboard-lanes-forced-colors");
    } finally {
      await page.emulateMedia({ forcedColors: "none" });
      await s.command("set_theme", { theme: "dark" });
      await page.setViewportSize({ width: 1180, height: 760 });
      await page.getByRole("button", { name: "Today", exact: true }).click();
    }
  });

  it("draws this computer's Projects band beneath every computer's sessions, and says only its time is given", async () => {
    const project = await s.command<{ id: number }>("create_project", { name: "Acme", color: "#336699" });
    try {
      await page.getByRole("button", { name: "Previous day" }).click();
      await page.getByRole("heading", { name: "Yesterday" }).waitFor();
      await page.locator("[data-testid=day-body]:not(.stale) [data-testid=lane]").first().waitFor();
      const me = (await s.command<{ name: string }>("sync_status")).name;
      const track = page.getByTestId("timeline");
      await expect
        .poll(() => track.getByRole("group").evaluateAll((g) => g.map((e) => e.getAttribute("aria-label"))))
        .toEqual([`Sessions on ${me}`, "Sessions on Desk", "Sessions on Studio", `Projects on ${me}`]);
      // Projects and time away are this computer's own: a stretch chosen on another's lane says so.
      const desk = page.locator(".lane").nth(1);
      const widths = await desk.locator(".segment").evaluateAll((e) => e.map((x) => x.getBoundingClientRect().width));
      await desk.locator(".segment").nth(widths.indexOf(Math.max(...widths))).click({ force: true });
      await expect.poll(() => page.getByTestId("assign").textContent()).toContain("only this computer's time changes");
      await page.keyboard.press("Escape");
      await expect.poll(() => page.getByTestId("assign").count()).toBe(0);
    } finally {
      await s.command("delete_project", { id: project.id });
      await page.getByRole("button", { name: "Today", exact: true }).click();
    }
  });

  it("adds each project's time over the computers in Analytics, matching names whatever their case", async () => {
    type Total = { projectId: number | null; name: string; seconds: number };
    const midnight = new Date();
    midnight.setHours(0, 0, 0, 0);
    const yesterday = midnight.getTime() - 86_400_000;
    // Desk gave yesterday afternoon to "ACME"; this computer gives its own yesterday from 10:00 to "Acme".
    runSql(
      others[0],
      `INSERT INTO projects (name, color, created_at) VALUES ('ACME', '#336699', 0);
       UPDATE activity_sessions SET project_id = last_insert_rowid()
        WHERE started_at >= ${yesterday + 12 * 3_600_000} AND started_at < ${midnight.getTime()};`,
    );
    if ("skip" in availability) return;
    const resync = spawnSync(availability.cli, ["--data-dir", others[0], "sync", "--folder", folder, "--name", "Desk"], { encoding: "utf8" });
    expect(resync.status, resync.stderr).toBe(0);
    const project = await s.command<{ id: number }>("create_project", { name: "Acme", color: "#336699" });
    try {
      await s.command("assign_project", { from: yesterday + 10 * 3_600_000, to: midnight.getTime(), projectId: project.id });
      await s.command("sync_now");
      const all = page.getByRole("button", { name: "All computers" });
      if ((await all.getAttribute("aria-pressed")) !== "true") await all.click();
      await page.getByRole("button", { name: "Analytics" }).click();
      await page.getByRole("heading", { name: "Analytics" }).waitFor();
      const card = page.getByTestId("range-projects");
      await card.waitFor();
      const answered = () => s.calls.filter((c) => c.cmd === "project_totals" && c.args.devices === "all").at(-1);
      await expect.poll(() => answered() !== undefined).toBe(true);
      const acme = (rows: Total[]) => rows.find((t) => t.name.toLowerCase() === "acme");
      const together = acme((answered()!.reply as { ok: Total[] }).ok)!;
      const alone = acme(await s.command<Total[]>("project_totals", { from: yesterday, to: Date.now() + 60_000 }))!;
      expect(together.seconds).toBeGreaterThan(alone.seconds);
      await expect
        .poll(() => card.locator("li").filter({ hasText: /^acme/i }).textContent())
        .toBe(`${together.name}${formatDuration(together.seconds)}`);
      // Other computers say how long a project ran, not in which applications: nothing opens.
      expect(await card.getByRole("button").count()).toBe(0);
      await page.getByRole("button", { name: "Back to dashboard" }).click();
    } finally {
      await s.command("delete_project", { id: project.id });
    }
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
    await desk.getByRole("button", { name: "Forget: Desk" }).click();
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

  it("tells what a folder and a name must be, and warns of a name another computer has", async () => {
    const useFolder = page.getByRole("button", { name: "Use folder" });
    const said = () => page.getByTestId("status-message").textContent();
    // A relative path is no full path; "~" is the home folder, so only "existing" is left to say.
    for (const [typed, error] of [
      ["relative/folder", "Error: the sync folder must be a full path"],
      ["~/no-such-folder-for-hourloom", "Error: the sync folder must be an existing folder"],
    ] as const) {
      await field().fill(typed);
      await useFolder.click();
      await expect.poll(said).toBe(error);
    }
    await field().fill(folder);

    const name = page.getByLabel("This computer's name");
    const save = page.getByRole("button", { name: "Save", exact: true });
    const note = page.getByTestId("name-note");
    await name.fill("  ");
    expect(await note.textContent()).toBe("Enter a name to save it.");
    expect(await save.getAttribute("aria-disabled")).toBe("true");
    await name.fill("Laptop");
    expect(await note.textContent()).toBe(
      "Another computer in the folder is already called Laptop: the lists will not tell them apart.",
    );
    expect(await save.getAttribute("aria-disabled")).toBe("false");
    // Forty characters of three bytes each: counted as forty.
    const japanese = "作業用".repeat(13) + "機";
    await name.fill(japanese);
    await save.click();
    await expect.poll(said).toBe("Name saved");
    expect((await s.command<{ name: string }>("sync_status")).name).toBe(japanese);
  });

  it("marks the computers of a folder left behind, and leaves them out of All computers", async () => {
    const empty = mkdtempSync(join(tmpdir(), "hourloom-ui-empty-"));
    try {
      await field().fill(empty);
      await page.getByRole("button", { name: "Use folder" }).click();
      const laptop = page.getByTestId("computer").filter({ hasText: "Laptop" });
      await expect.poll(() => laptop.textContent()).toContain("Not in this folder");
      const asked = s.calls.filter((c) => c.cmd === "sync_status").length;
      await page.getByRole("button", { name: "Back to dashboard" }).click();
      await page.getByRole("heading", { name: "Today" }).waitFor();
      await expect.poll(() => s.calls.filter((c) => c.cmd === "sync_status").length).toBeGreaterThan(asked);
      await page.getByRole("button", { name: "Analytics" }).click();
      await page.getByRole("heading", { name: "Analytics" }).waitFor();
      expect(await page.getByRole("group", { name: "Computers" }).count()).toBe(0);
      await page.getByRole("button", { name: "Back to dashboard" }).click();
      await page.getByRole("button", { name: "Settings" }).click();
      await field().fill(folder);
      await page.getByRole("button", { name: "Use folder" }).click();
      await expect.poll(() => laptop.textContent()).toContain("Last read");
    } finally {
      rmSync(empty, { recursive: true, force: true });
    }
  });

  it("says a folder was set but this computer's file could not be written, in one message", async () => {
    const locked = mkdtempSync(join(tmpdir(), "hourloom-ui-locked-"));
    // Root writes through permissions; an immutable folder holds even then.
    const chattr = (flag: string) => spawnSync("chattr", [flag, locked]).status === 0;
    try {
      if (!chattr("+i")) return;
      await field().fill(locked);
      await page.getByRole("button", { name: "Use folder" }).click();
      await expect
        .poll(() => page.getByTestId("status-message").textContent())
        .toMatch(/^Sync folder set, but this computer's file could not be written/);
    } finally {
      chattr("-i");
      await field().fill(folder);
      await page.getByRole("button", { name: "Use folder" }).click();
      await expect.poll(() => page.getByTestId("status-message").textContent()).toBe("Sync folder set");
      rmSync(locked, { recursive: true, force: true });
    }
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

describe.skipIf(skipReason)("the sync rows by keyboard", () => {
  let s: Session;
  let page: Page;
  const folder = mkdtempSync(join(tmpdir(), "hourloom-ui-keys-"));
  const second = mkdtempSync(join(tmpdir(), "hourloom-ui-keys2-"));
  const others: string[] = [];

  beforeAll(async () => {
    if ("skip" in availability) return;
    others.push(otherComputer(availability.cli, folder, "Desk", 2, 41));
    others.push(otherComputer(availability.cli, folder, "Studio", 2, 42));
    s = await startSession({ seedDays: 2, seed: 43 });
    await s.command("set_tracking_consent", { consented: true });
    await s.command("set_sync_folder", { folder });
    await s.command("sync_now");
    page = await s.open("main", { width: 900, height: 700 });
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByTestId("computers").waitFor();
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
    for (const dir of [folder, second, ...others]) rmSync(dir, { recursive: true, force: true });
  });

  const row = (label: string) => page.locator(".row", { has: page.locator(".row-label", { hasText: label }) });
  const scrolled = () => page.locator(".page").evaluate((e) => e.scrollTop);
  const field = () => page.getByLabel("Sync folder", { exact: true });

  type Case = { action: string; row: string; button: () => ReturnType<Page["getByRole"]>; presses?: number; before?: () => Promise<void>; said: string };
  const CASES: Case[] = [
    {
      action: "Choose…",
      row: "Sync folder",
      before: async () => s.host.answerFolderDialog(folder),
      button: () => page.getByRole("button", { name: "Choose…" }),
      said: "Sync folder set",
    },
    {
      action: "Save",
      row: "This computer's name",
      before: async () => page.getByLabel("This computer's name").fill("Lab"),
      button: () => page.getByRole("button", { name: "Save", exact: true }),
      said: "Name saved",
    },
    {
      action: "Forget",
      row: "Other computers",
      button: () => page.getByRole("button", { name: "Forget: Desk" }),
      presses: 2,
      said: "Forgotten",
    },
    {
      action: "Forget for good",
      row: "Other computers",
      button: () => page.getByRole("button", { name: "Forget for good: Studio" }),
      presses: 2,
      said: "Forgotten for good",
    },
    {
      action: "Use folder",
      row: "Sync folder",
      before: async () => field().fill(second),
      button: () => page.getByRole("button", { name: "Use folder" }),
      said: "Sync folder set",
    },
    {
      action: "Turn off",
      row: "Sync folder",
      button: () => page.getByRole("button", { name: "Turn off" }),
      said: "Sync turned off",
    },
  ];

  it.each(CASES)("$action keeps the focus and the page where they were", async ({ row: label, button, presses = 1, before, said }) => {
    await before?.();
    const target = button();
    await target.scrollIntoViewIfNeeded();
    await target.focus();
    const at = await scrolled();
    expect(at).toBeGreaterThan(0);
    for (let i = 0; i < presses; i++) await page.keyboard.press("Enter");
    await expect.poll(() => row(label).getByTestId("status-message").textContent()).toBe(said);
    // Focus stays in the row (on the button, or its first usable control when
    // the button went away), and the page stays where the row and what it says
    // are in view.
    await expect.poll(() => row(label).evaluate((r) => r.contains(document.activeElement))).toBe(true);
    const inView = (e: Element | null) => {
      const box = e?.getBoundingClientRect();
      return box !== undefined && box.top >= 0 && box.bottom <= window.innerHeight;
    };
    expect(await page.evaluate(inView, await page.evaluateHandle(() => document.activeElement))).toBe(true);
    expect(await row(label).getByTestId("status-message").evaluate(inView)).toBe(true);
    expect(await scrolled()).toBeGreaterThan(at / 2);
  });
});
