import { describe, expect, it } from "vitest";
import { localDate } from "./format";
import { createViewStateKeeper, dayField, readViewState, restoredDay, type ViewState } from "./viewState";

describe("reading a handed-over view state", () => {
  it.each<[string, unknown, ViewState]>([
    ["nothing", undefined, { view: "dashboard" }],
    ["null", null, { view: "dashboard" }],
    ["an array", ["settings"], { view: "dashboard" }],
    ["a full state", { view: "analytics", range: 30, scroll: 120.4 }, { view: "analytics", range: 30, scroll: 120 }],
    ["a chosen day", { view: "dashboard", day: "2026-02-28" }, { view: "dashboard", day: "2026-02-28" }],
    ["an unknown view", { view: "welcome" }, { view: "dashboard" }],
    ["a day that does not exist", { view: "dashboard", day: "2026-02-30" }, { view: "dashboard" }],
    ["a day that is a script", { day: "<img src=x>" }, { view: "dashboard" }],
    ["the year", { view: "analytics", range: 365 }, { view: "analytics", range: 365 }],
    ["a range the view does not offer", { view: "analytics", range: 400 }, { view: "analytics" }],
    ["a range as text", { view: "analytics", range: "30" }, { view: "analytics" }],
    ["a negative or endless scroll", { view: "settings", scroll: -5 }, { view: "settings" }],
    ["an endless scroll", { view: "settings", scroll: Infinity }, { view: "settings" }],
    ["members it does not know", { view: "settings", __proto__: { view: "x" }, extra: 1 }, { view: "settings" }],
  ])("%s", (_what, value, expected) => {
    expect(readViewState(value)).toEqual(expected);
  });
});

describe("the dashboard's day", () => {
  const today = localDate(2026, 11, 16);
  const first = localDate(1, 0, 1);

  it("keeps today as no day, so that a page made after midnight shows the new today", () => {
    expect(dayField(today, today)).toBeUndefined();
    expect(restoredDay(undefined, localDate(2026, 11, 17), first)).toEqual(localDate(2026, 11, 17));
  });

  it("keeps a chosen past day as that day, also after midnight", () => {
    expect(dayField(localDate(2026, 11, 3), today)).toBe("2026-12-03");
    expect(restoredDay("2026-12-03", localDate(2026, 11, 17), first)).toEqual(localDate(2026, 11, 3));
  });

  it("shows today for a day after today (the clock was put back)", () => {
    expect(restoredDay("2026-12-20", today, first)).toEqual(today);
  });
});

describe("the keeper", () => {
  function keeper(handed?: unknown) {
    const sent: unknown[] = [];
    const k = createViewStateKeeper({
      viewState: handed,
      windowRequest: (request) => {
        sent.push(request);
        return Promise.resolve();
      },
    });
    return { k, sent, settle: () => new Promise((r) => setTimeout(r, 0)) };
  }

  it("sends one message for what changed in one render, whichever reports first, and nothing when nothing changed", async () => {
    const { k, sent, settle } = keeper();
    k.set("dashboard", { day: undefined });
    k.show("dashboard");
    await settle();
    expect(sent).toEqual([]);

    // A view's own report may come before or after its parent says it is shown.
    k.set("analytics", { range: 14 });
    k.show("analytics");
    await settle();
    k.show("settings");
    k.set("settings", { scroll: 300 });
    await settle();
    expect(sent).toEqual([
      { window: "view_state", state: { view: "analytics", range: 14 } },
      { window: "view_state", state: { view: "settings", scroll: 300 } },
    ]);
  });

  it("hands each restored field out once, and only to the view that was shown", () => {
    const { k } = keeper({ view: "analytics", range: 30, scroll: 80 });
    expect(k.restored.view).toBe("analytics");
    expect(k.take("dashboard", "scroll")).toBeUndefined();
    expect(k.take("analytics", "range")).toBe(30);
    expect(k.take("analytics", "range")).toBeUndefined();
    expect(k.take("analytics", "scroll")).toBe(80);
  });

  it("keeps each view's choice for its next showing in the same page", () => {
    const { k } = keeper({ view: "analytics", range: 30 });
    expect(k.kept("analytics", "range")).toBe(30);
    expect(k.kept("dashboard", "day")).toBeUndefined();
    k.set("dashboard", { day: "2026-03-03" });
    k.set("analytics", { range: 14 });
    k.show("settings");
    expect(k.kept("dashboard", "day")).toBe("2026-03-03");
    expect(k.kept("analytics", "range")).toBe(14);
    // Back on today, the dashboard keeps no day.
    k.set("dashboard", { day: undefined });
    expect(k.kept("dashboard", "day")).toBeUndefined();
  });
});
