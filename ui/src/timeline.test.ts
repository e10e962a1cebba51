import { describe, expect, it } from "vitest";
import { spanAt } from "./timeline";

describe("spanAt", () => {
  // Three sessions of a day in milliseconds: a long one, a sliver, then a gap and another.
  const day = [
    { start: 0, end: 1000 },
    { start: 1000, end: 1010 },
    { start: 5000, end: 6000 },
  ];
  const cases: [string, number, number, number | null][] = [
    ["inside a session", 500, 0, 0],
    ["on a session's start", 1000, 0, 1],
    ["inside a sliver, not its wider neighbour", 1005, 0, 1],
    ["just past the last session's end", 6001, 0, null],
    ["in a gap, beyond the slack", 3000, 100, null],
    ["in a gap, within the slack of the sliver", 1050, 100, 1],
    ["in a gap, within the slack of the next one", 4950, 100, 2],
    ["before the first", -1, 0, null],
  ];
  it.each(cases)("%s", (_name, t, slack, want) => {
    expect(spanAt(day, t, slack)).toBe(want);
  });

  it("names the latest-starting of sessions that overlap", () => {
    expect(spanAt([{ start: 0, end: 100 }, { start: 50, end: 70 }], 60, 0)).toBe(1);
    expect(spanAt([{ start: 50, end: 70 }, { start: 0, end: 100 }], 60, 0)).toBe(0);
  });

  it("knows nothing in an empty day", () => {
    expect(spanAt([], 10, 1000)).toBeNull();
  });
});
