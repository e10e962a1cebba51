import { describe, expect, it } from "vitest";
import { localDate } from "./format";
import { busiestDays, dayName, level, spokenDuration, stepDay, weekShape, yearBounds, yearDays } from "./yearData";

describe("the year's bounds", () => {
  it.each([
    // today, first day, days: one call of at most 400 bounds, whatever the year.
    ["an ordinary day", localDate(2026, 11, 18), localDate(2025, 11, 19), 365],
    ["in a leap year", localDate(2028, 2, 3), localDate(2027, 2, 4), 366],
    ["on 29 February", localDate(2028, 1, 29), localDate(2027, 2, 2), 365],
  ] as const)("%s", (_name, today, first, days) => {
    const bounds = yearBounds(today);
    expect(bounds[0]).toBe(first.getTime());
    expect(bounds).toHaveLength(days + 1);
    expect(bounds.at(-1)).toBe(localDate(today.getFullYear(), today.getMonth(), today.getDate() + 1).getTime());
    // Local midnights across both clock changes (the tests run in Berlin).
    for (const b of bounds) expect(new Date(b).getHours()).toBe(0);
  });
});

describe("the calendar", () => {
  // Wednesday 2 December 2026 to Tuesday 8 December.
  const bounds = Array.from({ length: 8 }, (_, k) => localDate(2026, 11, 2 + k).getTime());
  const totals = [0, 3600, 7200, 14400, 60, 0, 10800];
  const days = yearDays(bounds, totals);

  it("places each day in its week and weekday, Monday first", () => {
    expect(days.map((d) => [d.week, d.weekday])).toEqual([[0, 2], [0, 3], [0, 4], [0, 5], [0, 6], [1, 0], [1, 1]]);
  });

  it.each([
    [0, 14400, 0],
    [1, 14400, 1],
    [3600, 14400, 1],
    [3601, 14400, 2],
    [14400, 14400, 4],
    [5, 0, 0],
  ])("shades %i s of a busiest %i s at level %i", (seconds, busiest, want) => {
    expect(level(seconds, busiest)).toBe(want);
  });

  it("ranks the busiest days, leaving days without time out", () => {
    expect(busiestDays(days, 3).map((d) => d.seconds)).toEqual([14400, 10800, 7200]);
    expect(busiestDays(yearDays(bounds, [0, 0, 0, 0, 0, 0, 0]), 5)).toEqual([]);
  });

  it("averages each weekday over its days", () => {
    expect(weekShape(days)).toEqual([0, 10800, 0, 3600, 7200, 14400, 60]);
  });
});

describe("names read out", () => {
  it.each([
    [22320, "6 h 12 min"],
    [3600, "1 h 0 min"],
    [2520, "42 min"],
    [59, "under 1 min"],
    [0, "nothing"],
  ])("%i s is %s", (seconds, want) => expect(spokenDuration(seconds)).toBe(want));

  it("names a day by weekday, day and month", () => {
    expect(dayName(localDate(2026, 2, 3), 22320, "en-US")).toBe("Tuesday, 3 March: 6 h 12 min");
  });
});

describe("walking the calendar", () => {
  it.each([
    ["ArrowDown", 10, 11],
    ["ArrowUp", 10, 9],
    ["ArrowRight", 10, 17],
    ["ArrowLeft", 10, 3],
    ["ArrowLeft", 3, 3],
    ["ArrowRight", 360, 360],
    ["Home", 200, 0],
    ["End", 2, 364],
    ["Enter", 2, undefined],
  ] as const)("%s from %i", (key, from, want) => expect(stepDay(from, 365, key)).toBe(want));
});
