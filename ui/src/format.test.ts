import { describe, expect, it } from "vitest";
import {
  addDays,
  categoryColor,
  colorFor,
  databasePath,
  dayBounds,
  dayLabel,
  formatDuration,
  formatElapsed,
  parseDateInput,
  rangeBounds,
  resolveTheme,
  startOfDay,
} from "./format";

const HOUR = 3_600_000;
const local = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min);
// A local midnight in any year, 0001 included, which `new Date(y, ...)` cannot give.
const year = (y: number, m: number, d: number) => {
  const date = new Date(2000, 0, 1);
  date.setFullYear(y, m - 1, d);
  return date;
};

describe("time zone of the test run", () => {
  it("is one with daylight-saving changes, so the calendar tests mean something", () => {
    expect(local(2025, 3, 29).getTimezoneOffset()).toBe(-60);
    expect(local(2025, 3, 31).getTimezoneOffset()).toBe(-120);
  });
});

describe("formatDuration", () => {
  it.each([
    [0, "0s"],
    [59.9, "59s"],
    [60, "1m"],
    [3599, "59m"],
    [3600, "1h 00m"],
    [3725, "1h 02m"],
    [90_061, "25h 01m"],
    [-5, "0s"],
    [Number.NaN, "0s"],
  ])("%s seconds reads %s", (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

describe("formatElapsed (the widget's running clock)", () => {
  it.each([
    [0, "0:00"],
    [5, "0:05"],
    [59.99, "0:59"],
    [65, "1:05"],
    [760, "12:40"],
    [3599, "59:59"],
    [3600, "1:00:00"],
    [3723, "1:02:03"],
    [3725, "1:02:05"],
    [36_000, "10:00:00"],
    [-3, "0:00"],
  ])("%s seconds reads %s", (seconds, text) => {
    expect(formatElapsed(seconds)).toBe(text);
  });
});

describe("calendar days across daylight-saving changes (Europe/Berlin)", () => {
  it.each([
    ["spring, 23 hours", local(2025, 3, 30, 12), 23],
    ["autumn, 25 hours", local(2025, 10, 26, 12), 25],
    ["ordinary day", local(2025, 6, 15, 23, 59), 24],
  ])("dayBounds of a %s day spans midnight to midnight", (_name, date, hours) => {
    const [from, to] = dayBounds(date);
    expect(new Date(from)).toEqual(startOfDay(date));
    expect(new Date(to).getHours()).toBe(0);
    expect((to - from) / HOUR).toBe(hours);
  });

  it.each([
    [local(2025, 3, 29, 12), 1, local(2025, 3, 30)],
    [local(2025, 3, 30, 23, 30), 1, local(2025, 3, 31)],
    [local(2025, 10, 27, 0, 30), -1, local(2025, 10, 26)],
    [local(2025, 1, 1), -1, local(2024, 12, 31)],
    [local(2024, 2, 28), 1, local(2024, 2, 29)],
    [local(2025, 3, 1), -30, local(2025, 1, 30)],
    [year(1, 1, 1), 1, year(1, 1, 2)],
    [year(100, 1, 1), -1, year(99, 12, 31)],
  ])("addDays(%s, %i) is the local midnight %s", (date, n, expected) => {
    expect(addDays(date, n)).toEqual(expected);
  });

  it("rangeBounds gives n + 1 ascending midnights ending the midnight after the day", () => {
    const bounds = rangeBounds(local(2025, 3, 31, 15), 7);
    expect(bounds).toHaveLength(8);
    expect(new Date(bounds[0]!)).toEqual(local(2025, 3, 25));
    expect(new Date(bounds[7]!)).toEqual(local(2025, 4, 1));
    for (const b of bounds) expect(new Date(b).getHours()).toBe(0);
    const lengths = bounds.slice(1).map((b, i) => (b - bounds[i]!) / HOUR);
    expect(lengths).toEqual([24, 24, 24, 24, 24, 23, 24]);
  });

  it("rangeBounds over the autumn change has one 25-hour day", () => {
    const bounds = rangeBounds(local(2025, 10, 30), 30);
    expect(bounds).toHaveLength(31);
    const lengths = bounds.slice(1).map((b, i) => (b - bounds[i]!) / HOUR);
    expect(lengths.filter((h) => h === 25)).toHaveLength(1);
    expect(lengths.filter((h) => h !== 24 && h !== 25)).toHaveLength(0);
  });
});

describe("dayLabel", () => {
  const now = local(2025, 3, 5, 14);
  it.each([
    [local(2025, 3, 5), now, "Today"],
    [local(2025, 3, 5, 23, 59), now, "Today"],
    [local(2025, 3, 4, 23, 59), now, "Yesterday"],
    [local(2025, 3, 3), now, "Monday, Mar 3"],
    [local(2025, 3, 6), now, "Thursday, Mar 6"],
    [local(2025, 3, 30, 12), local(2025, 3, 31, 0, 30), "Yesterday"],
    [local(2024, 12, 31), local(2025, 1, 1, 9), "Yesterday"],
    [local(2024, 12, 30), local(2025, 1, 1, 9), "Monday, Dec 30, 2024"],
    [local(1999, 12, 31), now, "Friday, Dec 31, 1999"],
  ])("%s seen on %s is %s", (date, at, text) => {
    expect(dayLabel(date, at, "en-US")).toBe(text);
  });
});

describe("colorFor", () => {
  it.each([
    [0, "#7c8cff"],
    [1, "#4fc3a1"],
    [3, "#e86f8f"],
    [13, "#e86f8f"],
    [-3, "#e86f8f"],
    [-13, "#e86f8f"],
    [9, "#8fc66b"],
    [10, "#7c8cff"],
    [123_456_789, "#8fc66b"],
  ])("app %i is drawn in %s", (id, color) => {
    expect(colorFor(id)).toBe(color);
  });
});

describe("categoryColor", () => {
  it.each([
    ["Development", "#7c8cff"],
    ["Browsing", "#5fb3f4"],
    ["Communication", "#4fc3a1"],
    ["Design", "#e86f8f"],
    ["Productivity", "#d6c35a"],
    ["Entertainment", "#f4a35f"],
    ["System", "#8b8d9c"],
    ["Other", "#b98cf5"],
    ["development", "#b98cf5"],
    ["Gaming", "#b98cf5"],
    ["", "#b98cf5"],
    ["constructor", "#b98cf5"],
    ["toString", "#b98cf5"],
  ])("%s is %s", (name, color) => {
    expect(categoryColor(name)).toBe(color);
  });
});

describe("resolveTheme", () => {
  it.each([
    ["dark", false, "dark"],
    ["light", true, "light"],
    ["system", true, "dark"],
    ["system", false, "light"],
    ["Dark", true, "light"],
    ["", true, "light"],
  ] as const)("%s with a dark OS preference %s is %s", (theme, prefersDark, result) => {
    expect(resolveTheme(theme, prefersDark)).toBe(result);
  });
});

describe("databasePath", () => {
  it.each([
    ["C:\\Users\\ada\\AppData\\Roaming\\hourloom", "C:\\Users\\ada\\AppData\\Roaming\\hourloom\\hourloom.db"],
    ["C:\\Users\\ada\\AppData\\Roaming\\hourloom\\", "C:\\Users\\ada\\AppData\\Roaming\\hourloom\\hourloom.db"],
    ["/home/ada/.local/share/hourloom", "/home/ada/.local/share/hourloom/hourloom.db"],
    ["/home/ada/.local/share/hourloom/", "/home/ada/.local/share/hourloom/hourloom.db"],
    ["", "\\hourloom.db"],
  ])("%s holds %s", (dir, path) => {
    expect(databasePath(dir)).toBe(path);
  });
});

describe("parseDateInput", () => {
  it.each([
    ["2025-03-05", local(2025, 3, 5)],
    ["2024-02-29", local(2024, 2, 29)],
    ["", null],
    ["0000-03-05", null],
    ["2025-02-30", null],
    ["2025-13-01", null],
    ["2025-03", null],
    ["garbage", null],
    // Years below 100 are real years, not 19xx.
    ["0001-01-01", year(1, 1, 1)],
    ["0099-12-31", year(99, 12, 31)],
    ["1999-12-31", local(1999, 12, 31)],
  ])("%s is %s", (text, date) => {
    expect(parseDateInput(text)).toEqual(date);
  });
});
