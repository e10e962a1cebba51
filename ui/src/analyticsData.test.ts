import { describe, expect, it } from "vitest";
import { dailyStack, hourOfDayAverage, hours, topApps } from "./analyticsData";
import type { RangeSummary } from "./api";

const day = (from: Date, categories: Record<string, number>) => ({
  from: from.getTime(),
  totalSeconds: Object.values(categories).reduce((a, b) => a + b, 0),
  categories,
});

const summary: RangeSummary = {
  totalSeconds: 9000 + 1800 + 540,
  activeDays: 2,
  days: [
    day(new Date(2025, 2, 3), { Development: 9000, Browsing: 1800 }),
    day(new Date(2025, 2, 4), {}),
    day(new Date(2025, 2, 5), { Development: 540 }),
  ],
  categories: [
    { name: "Development", seconds: 9540 },
    { name: "Browsing", seconds: 1800 },
  ],
  apps: Array.from({ length: 12 }, (_, i) => ({
    appId: i + 1,
    name: `App ${i + 1}`,
    category: "Other",
    seconds: 3600 - i * 100,
    sessions: 1,
  })),
  hourOfDay: Array.from({ length: 24 }, (_, h) => (h === 9 ? 7200 : h === 14 ? 1000 : 0)),
};

describe("hours", () => {
  it.each([
    [0, 0],
    [1800, 0.5],
    [540, 0.2],
    [179, 0],
    [180, 0.1],
    [9000, 2.5],
  ])("%i seconds draw as %s hours", (seconds, value) => {
    expect(hours(seconds)).toBe(value);
  });
});

describe("dailyStack", () => {
  it("draws one series per category in the host's order and no segment where a day lacks it", () => {
    const stack = dailyStack(summary, 7, "en-US");
    expect(stack.series).toEqual(["Development", "Browsing"]);
    expect(stack.values).toEqual([
      [2.5, null, 0.2],
      [0.5, null, null],
    ]);
  });

  it.each([
    [7, ["Mon 3", "Tue 4", "Wed 5"]],
    [14, ["3 Mar", "4 Mar", "5 Mar"]],
    [30, ["3 Mar", "4 Mar", "5 Mar"]],
  ] as const)("labels days for %i days as %j", (n, labels) => {
    expect(dailyStack(summary, n, "en-GB").labels).toEqual(labels);
  });
});

describe("hourOfDayAverage", () => {
  it("averages each hour over the active days", () => {
    const avg = hourOfDayAverage(summary);
    expect(avg.labels[0]).toBe("00");
    expect(avg.labels[23]).toBe("23");
    expect(avg.values[9]).toBe(1);
    expect(avg.values[14]).toBe(0.1);
  });

  it("treats a range without active days as one day", () => {
    const idle = { ...summary, activeDays: 0, hourOfDay: summary.hourOfDay.map((_, h) => (h === 1 ? 3600 : 0)) };
    expect(hourOfDayAverage(idle).values[1]).toBe(1);
  });
});

describe("topApps", () => {
  it("keeps the host's first ten applications", () => {
    const apps = topApps(summary);
    expect(apps.map((a) => a.appId)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    expect(apps[0]!.value).toBe(1);
  });
});
