// The question after time away, as the host asks it when the user comes back:
// in the widget (which opens for it) and on the dashboard, answered in one and
// gone from the other.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { formatClock } from "../../src/format";
import { skipReason, startSession, type Session } from "./harness";
import { runSql } from "./host";

type Project = { id: number; name: string; color: string };
type Entry = { start: number; end: number; label: string; projectId: number | null };
type Gap = { id: number; start: number; end: number; reason: string; dismissed: boolean };

const EDITOR = { path: "/usr/bin/editor", name: "Editor" };
const AWAY_MS = 7 * 60_000;
const QUESTION = /^You were away \d\d:\d\d [AP]M–\d\d:\d\d [AP]M\. What were you doing\?$/;

describe.skipIf(skipReason)("the question after time away", () => {
  let s: Session;
  let main: Page;
  let widget: Page;
  let acme: Project;
  const asked = () => s.calls.filter((c) => c.cmd === "answer_away" || c.cmd === "dismiss_away");
  const widgetQuestion = () => widget.getByTestId("away-question");
  const dashboardQuestion = () => main.getByTestId("away-question");

  // Away for a while and back: the host records the stretch and asks about it.
  async function goAwayAndReturn() {
    s.probe({ app: EDITOR, idle: AWAY_MS, locked: false });
    await expect.poll(() => widget.locator(".widget-label").textContent()).toBe("Idle");
    s.probe({ idle: 0 });
    await expect.poll(() => widget.locator(".widget-label").textContent()).toBe(EDITOR.name);
  }

  beforeAll(async () => {
    s = await startSession();
    await s.command("set_tracking_consent", { consented: true });
    await s.command("set_widget_enabled", { enabled: true });
    await s.command("set_idle_threshold", { minutes: 5 });
    await s.command("set_away_question", { minutes: 5 });
    acme = await s.command<Project>("create_project", { name: "Acme", color: "#336699" });
    await s.command("set_current_project", { projectId: acme.id });
    s.probe({ app: EDITOR, idle: 0, locked: false });
    main = await s.open("main");
    widget = await s.open("widget", { width: 248, height: 44 });
    await main.getByRole("heading", { name: "Today" }).waitFor();
    await widget.locator(".widget-label", { hasText: EDITOR.name }).waitFor();
  });
  afterAll(async () => {
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it("shows the project new time goes to on the pill, and changes it from the panel", async () => {
    await expect.poll(() => widget.getByTestId("widget-project").textContent()).toBe("Working on Acme");
    await widget.getByRole("button", { name: "Expand" }).click();
    const picker = widget.getByLabel("Current project");
    await expect.poll(() => picker.inputValue()).toBe(String(acme.id));
    await s.screenshot(widget, "widget-working-on");
    // The panel keeps its size: the picker's row still leaves the whole button in view.
    const button = (await widget.getByRole("button", { name: "Open dashboard" }).boundingBox())!;
    expect(button.y + button.height).toBeLessThanOrEqual(236 - 12);
    await picker.selectOption("");
    await expect.poll(() => s.command("current_project")).toBeNull();
    expect(await widget.getByTestId("widget-project").count()).toBe(0);
    await picker.selectOption(String(acme.id));
    await expect.poll(() => s.command<Project | null>("current_project").then((p) => p?.id)).toBe(acme.id);
    await widget.getByRole("button", { name: "Collapse" }).click();
    await expect.poll(() => widget.viewportSize()).toEqual({ width: 248, height: 44 });
  });

  it("opens the widget on the question, takes a project as the answer and closes again", async () => {
    await goAwayAndReturn();
    await widgetQuestion().waitFor();
    expect(widget.viewportSize()).toEqual({ width: 280, height: 236 });
    const text = await widgetQuestion().locator("p").textContent();
    expect(text).toMatch(QUESTION);
    // The dashboard asks the same.
    await expect.poll(() => dashboardQuestion().locator("p").allTextContents()).toEqual([text]);
    await s.screenshot(widget, "widget-away-question");

    const choices = await widgetQuestion().getByRole("button").allTextContents();
    expect(choices).toEqual(["Acme", "Meeting", "Call", "Break", "Save", "Don't count it"]);
    await widgetQuestion().getByRole("button", { name: "Acme" }).click();
    await expect.poll(() => widget.viewportSize()).toEqual({ width: 248, height: 44 });
    expect(await widgetQuestion().count()).toBe(0);
    await expect.poll(() => dashboardQuestion().count()).toBe(0);

    const call = asked().at(-1)!;
    expect(call.cmd).toBe("answer_away");
    const { start, end } = call.args as { start: number; end: number };
    expect(end - start).toBeGreaterThanOrEqual(AWAY_MS);
    const entries = await s.command<Entry[]>("away_entries", { from: start, to: end });
    expect(entries).toEqual([expect.objectContaining({ start, end, label: "Acme", projectId: acme.id })]);
  });

  it("is dismissed on the dashboard with Don't count it, and leaves the widget as it was", async () => {
    await goAwayAndReturn();
    await widgetQuestion().waitFor();
    await dashboardQuestion().waitFor();
    await dashboardQuestion().getByRole("button", { name: "Don't count it" }).click();
    await expect.poll(() => widgetQuestion().count()).toBe(0);
    await expect.poll(() => widget.viewportSize()).toEqual({ width: 248, height: 44 });
    await expect.poll(() => dashboardQuestion().count()).toBe(0);

    const call = asked().at(-1)!;
    expect(call.cmd).toBe("dismiss_away");
    const now = Date.now();
    const gaps = await s.command<Gap[]>("away_gaps", { from: now - 3_600_000, to: now });
    expect(gaps.find((g) => g.id === (call.args as { id: number }).id)).toMatchObject({ reason: "away", dismissed: true });
  });

  it("takes a typed answer in the widget", async () => {
    await goAwayAndReturn();
    await widgetQuestion().waitFor();
    await widgetQuestion().getByLabel("What you were doing").fill("Lunch with a client");
    await widget.keyboard.press("Enter");
    await expect.poll(() => widgetQuestion().count()).toBe(0);
    const call = asked().at(-1)!;
    expect(call.args).toMatchObject({ label: "Lunch with a client" });
    expect(call.args).not.toHaveProperty("projectId");
  });

  it("opens a widget made while questions were already open on the latest of them", async () => {
    await widget.close();
    // Two stretches asked about while no widget listened, well before the ones answered above.
    const now = Date.now();
    const [older, latest] = [now - 30 * 60_000, now - 20 * 60_000];
    runSql(
      s.dataDir,
      `INSERT INTO away_gaps (started_at, ended_at, reason) VALUES (${older}, ${older + AWAY_MS}, 'away'), (${latest}, ${latest + AWAY_MS}, 'away')`,
    );

    widget = await s.open("widget", { width: 248, height: 44 });
    await widgetQuestion().waitFor();
    expect(await widgetQuestion().locator("p").textContent()).toBe(
      `You were away ${formatClock(latest, "en-US")}–${formatClock(latest + AWAY_MS, "en-US")}. What were you doing?`,
    );
    expect(widget.viewportSize()).toEqual({ width: 280, height: 236 });
    await widgetQuestion().getByRole("button", { name: "Don't count it" }).click();
    await expect.poll(() => widget.viewportSize()).toEqual({ width: 248, height: 44 });
    const open = await s.command<Gap[]>("unanswered_away", { from: older, to: now });
    expect(open.map((g) => g.start)).toEqual([older]);
  });
});
