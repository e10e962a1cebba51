// The timeline's Projects band and Away row, and giving a stretch of the day
// to a project by mouse and by keyboard, against the real host's data.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { formatClock, formatDuration } from "../../src/format";
import { skipReason, startSession, type Session } from "./harness";
import { runSql } from "./host";

type Project = { id: number; name: string; color: string };
type Stretch = { projectId: number; start: number; end: number };
type Summary = {
  from: number;
  to: number;
  apps: { appId: number; seconds: number; sessions: number }[];
  timeline: { appId: number; start: number; end: number }[];
};
type Total = { projectId: number | null; seconds: number };

const MINUTE = 60_000;

function yesterday(): [number, number] {
  const start = new Date();
  start.setHours(0, 0, 0, 0);
  start.setDate(start.getDate() - 1);
  const end = new Date(start);
  end.setDate(end.getDate() + 1);
  return [start.getTime(), end.getTime()];
}

const tableRows = (page: Page, name: string) =>
  page
    .getByRole("table", { name })
    .locator("tbody tr")
    .evaluateAll((trs) => trs.map((tr) => [...tr.children].map((c) => c.textContent ?? "")));

const clockRange = (a: number, b: number) => `${formatClock(a, "en-US")}–${formatClock(b, "en-US")}`;

describe.skipIf(skipReason)("projects on the timeline", () => {
  let s: Session;
  let page: Page;
  let from: number;
  let to: number;
  let before: Summary;
  let acme: Project;
  let globex: Project;
  const summary = () => s.command<Summary>("day_summary", { from, to });
  // What no assignment may change: each application's time and sessions.
  const appTotals = (x: Summary) => x.apps.map((a) => [a.appId, a.seconds, a.sessions]);
  const assigns = () => s.calls.filter((c) => c.cmd === "assign_project");
  const track = () => page.getByTestId("timeline");
  const chooser = () => page.getByTestId("assign");

  beforeAll(async () => {
    s = await startSession({ seedDays: 3, seed: 11 });
    await s.command("set_tracking_consent", { consented: true });
    [from, to] = yesterday();
    before = await summary();
    acme = await s.command<Project>("create_project", { name: "Acme", color: "#336699" });
    globex = await s.command<Project>("create_project", { name: "Globex", color: "#cc5500" });
    page = await s.open("main");
    await page.getByRole("heading", { name: "Today" }).waitFor();
    await page.getByRole("button", { name: "Previous day" }).click();
    await page.getByRole("heading", { name: "Yesterday" }).waitFor();
    await page.locator("[data-testid=day-body]:not(.stale) [data-testid=lane]").first().waitFor();
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it("draws the band by project and the row of gaps and answers, each named and tabled", async () => {
    const first = before.timeline[0]!;
    const third = before.timeline[2]!;
    await s.command("assign_project", { from: first.start, to: third.end, projectId: acme.id });
    const gapAt = from + 6 * 60 * MINUTE;
    runSql(
      s.dataDir,
      `INSERT INTO away_gaps (started_at, ended_at, reason) VALUES (${gapAt}, ${gapAt + 20 * MINUTE}, 'locked'), ` +
        `(${gapAt + 30 * MINUTE}, ${gapAt + 70 * MINUTE}, 'away')`,
    );
    // The answered stretch takes the place of the gap it explains.
    await s.command("answer_away", { start: gapAt + 30 * MINUTE, end: gapAt + 70 * MINUTE, label: "Meeting", projectId: globex.id });

    await expect
      .poll(() => track().getByRole("group").evaluateAll((g) => g.map((e) => e.getAttribute("aria-label"))))
      .toEqual(["Sessions", "Projects", "Time away"]);
    const stretches = await s.command<Stretch[]>("project_timeline", { from, to });
    expect(stretches.length).toBeGreaterThan(0);
    expect(await tableRows(page, "Projects of the day")).toEqual(
      stretches.map((t) => ["Acme", formatClock(t.start, "en-US"), formatClock(t.end, "en-US"), formatDuration((t.end - t.start) / 1000)]),
    );
    expect(await tableRows(page, "Time away")).toEqual([
      ["Locked", formatClock(gapAt, "en-US"), formatClock(gapAt + 20 * MINUTE, "en-US"), "20m", ""],
      ["Meeting", formatClock(gapAt + 30 * MINUTE, "en-US"), formatClock(gapAt + 70 * MINUTE, "en-US"), "40m", "Globex"],
    ]);
    await expect(page.locator(".lane.thin .segment").count()).resolves.toBe(stretches.length);
    expect(await page.locator(".segment.gap").count()).toBe(1);
    expect(await page.locator(".segment.answered").count()).toBe(1);

    // The pointer over the Away row names the stretch; the band's own stretch likewise.
    const box = (await page.locator(".segment.answered").boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    expect(await page.getByTestId("timeline-caption").textContent()).toBe(
      `Meeting · ${clockRange(gapAt + 30 * MINUTE, gapAt + 70 * MINUTE)} · 40m · Globex`,
    );
    const band = (await page.locator(".lane.thin").boundingBox())!;
    const x = band.x + ((stretches[0]!.start + stretches[0]!.end) / 2 - from) / (to - from) * band.width;
    await page.mouse.move(x, band.y + band.height / 2);
    expect(await page.getByTestId("timeline-caption").textContent()).toMatch(/^Acme · /);
    await page.getByRole("heading", { name: "Yesterday" }).hover();
  });

  it("pictures the band and the row at 900 and 1180 px, in both themes and under forced colours", async () => {
    const lane = (await page.locator(".lane.tall").boundingBox())!;
    const xAt = (t: number) => lane.x + ((t - from) / (to - from)) * lane.width;
    const t = before.timeline[8]!;
    try {
      for (const theme of ["dark", "light"] as const) {
        await s.command("set_theme", { theme });
        await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme);
        for (const width of [900, 1180]) {
          await page.setViewportSize({ width, height: 760 });
          await track().scrollIntoViewIfNeeded();
          await s.screenshot(page, `dashboard-projects-${theme}-${width}`);
        }
      }
      // With a stretch selected and the chooser open.
      await page.setViewportSize({ width: 1180, height: 760 });
      const box = (await page.locator(".lane.tall").boundingBox())!;
      await page.mouse.click(xAt((t.start + t.end) / 2) - lane.x + box.x, box.y + box.height / 2);
      await chooser().waitFor();
      await s.screenshot(page, "dashboard-projects-chooser", true);
      await page.emulateMedia({ forcedColors: "active" });
      await s.screenshot(page, "dashboard-projects-forced-colors");
    } finally {
      await page.emulateMedia({ forcedColors: "none" });
      await page.keyboard.press("Escape");
      await s.command("set_theme", { theme: "dark" });
      await page.setViewportSize({ width: 1180, height: 760 });
    }
  });

  it("gives a dragged stretch to a project, splitting at its edges and keeping every application's time", async () => {
    // From the middle of one session to the middle of a later one.
    const a = before.timeline[5]!;
    const b = before.timeline[12]!;
    const lane = (await page.locator(".lane.tall").boundingBox())!;
    const xAt = (t: number) => lane.x + ((t - from) / (to - from)) * lane.width;
    const x1 = xAt((a.start + a.end) / 2);
    const x2 = xAt((b.start + b.end) / 2);
    const y = lane.y + lane.height / 2;
    const calls = assigns().length;
    await page.mouse.move(x1, y);
    await page.mouse.down();
    await page.mouse.move((x1 + x2) / 2, y, { steps: 4 });
    await page.mouse.move(x2, y, { steps: 4 });
    await page.mouse.up();
    await chooser().waitFor();
    await chooser().getByRole("button", { name: "Globex" }).click();
    await expect.poll(() => page.getByTestId("assign-said").textContent()).toMatch(/^Gave \S+( \S+)? to Globex$/);
    expect(await chooser().count()).toBe(0);

    expect(assigns().length).toBe(calls + 1);
    const args = assigns().at(-1)!.args as { from: number; to: number; projectId: number };
    const pixel = (to - from) / lane.width;
    expect(Math.abs(args.from - (a.start + a.end) / 2)).toBeLessThan(2 * pixel);
    expect(Math.abs(args.to - (b.start + b.end) / 2)).toBeLessThan(2 * pixel);
    expect(args.projectId).toBe(globex.id);

    const after = await summary();
    expect(appTotals(after)).toEqual(appTotals(before));
    const stretches = await s.command<Stretch[]>("project_timeline", { from, to });
    expect(stretches.some((t) => t.projectId === globex.id && t.start === args.from && t.end === args.to)).toBe(true);
    // The band, the tables and the day's per-project time follow.
    await expect.poll(async () => (await tableRows(page, "Projects of the day")).some((r) => r[0] === "Globex")).toBe(true);
    const totals = await s.command<Total[]>("project_totals", { from, to });
    const globexTime = formatDuration(totals.find((t) => t.projectId === globex.id)!.seconds);
    await expect.poll(() => page.getByTestId("project-totals").textContent()).toContain(`Globex${globexTime}`);
    // On screen too, the applications read as before.
    const rows = await page.getByTestId("app-rows").locator(".app-head .muted").allTextContents();
    expect(rows).toEqual(before.apps.map((x) => formatDuration(x.seconds)));
  });

  it("selects a session by click, extends it with Shift-click, and Escape leaves everything as it was", async () => {
    const widths = await page.locator(".lane.tall .segment").evaluateAll((e) => e.map((x) => x.getBoundingClientRect().width));
    const wide = widths.flatMap((w, i) => (w >= 6 ? [i] : []));
    const [i, j] = [wide[1]!, wide[4]!];
    const first = before.timeline[i]!;
    const last = before.timeline[j]!;
    await page.locator(".lane.tall .segment").nth(i).click({ force: true });
    await expect(chooser().getAttribute("aria-label")).resolves.toBe(`Give ${clockRange(first.start, first.end)} to a project`);
    await page.locator(".lane.tall .segment").nth(j).click({ force: true, modifiers: ["Shift"] });
    await expect(chooser().getAttribute("aria-label")).resolves.toBe(`Give ${clockRange(first.start, last.end)} to a project`);
    const calls = assigns().length;
    await page.keyboard.press("Escape");
    await expect.poll(() => chooser().count()).toBe(0);
    expect(await page.getByTestId("timeline-selection").count()).toBe(0);
    expect(assigns().length).toBe(calls);

    // A selection belongs to its day: another day shows none.
    await page.locator(".lane.tall .segment").nth(i).click({ force: true });
    await chooser().waitFor();
    await page.getByRole("button", { name: "Previous day" }).click();
    await page.locator("[data-testid=day-body]:not(.stale)").waitFor();
    await expect.poll(() => chooser().count()).toBe(0);
    await page.getByRole("button", { name: "Next day" }).click();
    await page.getByRole("heading", { name: "Yesterday" }).waitFor();
    await page.locator("[data-testid=day-body]:not(.stale) .lane.tall").waitFor();
    expect(await chooser().count()).toBe(0);
  });

  it("selects and extends by keyboard alone, and gives the stretch to no project", async () => {
    await track().focus();
    await page.keyboard.press("Home");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Enter");
    await chooser().waitFor();
    await page.keyboard.press("Shift+ArrowRight");
    await page.keyboard.press("Shift+ArrowRight");
    const first = before.timeline[1]!;
    const last = before.timeline[3]!;
    await expect(chooser().getAttribute("aria-label")).resolves.toBe(`Give ${clockRange(first.start, last.end)} to a project`);
    expect(await page.getByTestId("selection-said").textContent()).toBe(`Selected ${clockRange(first.start, last.end)}`);
    // Escape in the chooser puts the keys back on the track with nothing chosen.
    await page.keyboard.press("Tab");
    await page.keyboard.press("Escape");
    await expect.poll(() => chooser().count()).toBe(0);
    expect(await track().evaluate((t) => t === document.activeElement)).toBe(true);

    await page.keyboard.press("Home");
    await page.keyboard.press(" ");
    await page.keyboard.press("Shift+ArrowRight");
    await page.keyboard.press("Shift+ArrowRight");
    await chooser().getByRole("button", { name: "No project" }).focus();
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByTestId("assign-said").textContent()).toMatch(/^Took .+ out of its project$/);
    const args = assigns().at(-1)!.args;
    const zero = before.timeline[0]!;
    expect(args).toEqual({ from: zero.start, to: before.timeline[2]!.end });
    expect(await track().evaluate((t) => t === document.activeElement)).toBe(true);

    const stretches = await s.command<Stretch[]>("project_timeline", { from, to });
    expect(stretches.some((t) => t.start < before.timeline[2]!.end && t.end > zero.start)).toBe(false);
    expect(appTotals(await summary())).toEqual(appTotals(before));
  });
});

describe.skipIf(skipReason)("a day with time away and no sessions", () => {
  let s: Session;
  let page: Page;
  let from: number;
  const title = () => page.getByTestId("day-title");

  beforeAll(async () => {
    s = await startSession();
    await s.command("set_tracking_consent", { consented: true });
    [from] = yesterday();
    runSql(s.dataDir, `INSERT INTO away_gaps (started_at, ended_at, reason) VALUES (${from + 540 * MINUTE}, ${from + 570 * MINUTE}, 'asleep')`);
    await s.command("answer_away", { start: from + 660 * MINUTE, end: from + 700 * MINUTE, label: "Call" });
    page = await s.open("main");
    await page.getByRole("heading", { name: "Today" }).waitFor();
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it("says nothing was recorded and still draws the Away row that explains it; a day without either draws no timeline", async () => {
    await page.getByRole("button", { name: "Previous day" }).click();
    await expect.poll(() => title().textContent()).toBe("Yesterday");
    const body = page.locator("[data-testid=day-body]:not(.stale)");
    await body.getByTestId("timeline").waitFor();
    expect(await body.locator(".empty").textContent()).toBe("No activity was recorded on this day.");
    expect(await body.getByTestId("timeline").getByRole("group").evaluateAll((g) => g.map((e) => e.getAttribute("aria-label")))).toEqual([
      "Sessions",
      "Time away",
    ]);
    expect(await tableRows(page, "Time away")).toEqual([
      ["Asleep", formatClock(from + 540 * MINUTE, "en-US"), formatClock(from + 570 * MINUTE, "en-US"), "30m", ""],
      ["Call", formatClock(from + 660 * MINUTE, "en-US"), formatClock(from + 700 * MINUTE, "en-US"), "40m", ""],
    ]);

    await page.getByRole("button", { name: "Previous day" }).click();
    await expect.poll(() => title().textContent()).not.toBe("Yesterday");
    await body.locator(".empty").waitFor();
    expect(await page.getByTestId("timeline").count()).toBe(0);
  });
});
