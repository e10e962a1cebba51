import { describe, expect, it } from "vitest";
import { laneAt, spanAt, stepSpot } from "./timeline";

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

describe("laneAt", () => {
  // Three lanes 18 px tall with 3 px between them.
  const lanes = [
    { top: 0, bottom: 18 },
    { top: 21, bottom: 39 },
    { top: 42, bottom: 60 },
  ];
  it.each([
    ["in the first lane", 5, 0],
    ["on a lane's top edge", 21, 1],
    ["on a lane's bottom edge, which belongs to the gap", 18, 0],
    ["in the gap, nearer the lower lane", 20.5, 1],
    ["in the last lane", 59, 2],
    ["below every lane", 80, 2],
    ["above every lane", -4, 0],
  ] as const)("%s", (_name, y, want) => {
    expect(laneAt(lanes, y)).toBe(want);
  });
  it("finds no lane on an empty track", () => expect(laneAt([], 3)).toBeNull());
});

describe("stepSpot", () => {
  // Lane 0: two sessions in the morning; lane 1 is empty; lane 2: three, the
  // middle one at the time of lane 0's second.
  const s = (start: number, end: number) => ({ start, end });
  const lanes = [[s(0, 10), s(50, 60)], [], [s(5, 8), s(52, 58), s(90, 99)]];
  const one = [[s(0, 10), s(20, 30), s(40, 50)]];
  type Case = [string, (readonly { start: number; end: number }[])[], { lane: number; index: number } | null, string, unknown];
  const cases: Case[] = [
    ["right from nothing starts at the first session", lanes, null, "ArrowRight", { lane: 0, index: 0 }],
    ["left from nothing starts at the first lane's last", lanes, null, "ArrowLeft", { lane: 0, index: 1 }],
    ["right walks the lane", lanes, { lane: 0, index: 0 }, "ArrowRight", { lane: 0, index: 1 }],
    ["right stops at the lane's end", lanes, { lane: 0, index: 1 }, "ArrowRight", { lane: 0, index: 1 }],
    ["left stops at the lane's start", lanes, { lane: 2, index: 0 }, "ArrowLeft", { lane: 2, index: 0 }],
    ["End goes to the lane's last", lanes, { lane: 2, index: 0 }, "End", { lane: 2, index: 2 }],
    ["Home goes to the lane's first", lanes, { lane: 2, index: 2 }, "Home", { lane: 2, index: 0 }],
    ["down skips an empty lane, to the session at the same time", lanes, { lane: 0, index: 1 }, "ArrowDown", { lane: 2, index: 1 }],
    ["up comes back to the session nearest in time", lanes, { lane: 2, index: 2 }, "ArrowUp", { lane: 0, index: 1 }],
    ["down from the last lane stays", lanes, { lane: 2, index: 1 }, "ArrowDown", { lane: 2, index: 1 }],
    ["up from the first lane stays", lanes, { lane: 0, index: 0 }, "ArrowUp", { lane: 0, index: 0 }],
    ["on a single lane down walks on", one, { lane: 0, index: 0 }, "ArrowDown", { lane: 0, index: 1 }],
    ["on a single lane up walks back", one, { lane: 0, index: 2 }, "ArrowUp", { lane: 0, index: 1 }],
    ["another key is not the track's", lanes, { lane: 0, index: 0 }, "Enter", undefined],
    ["a track without sessions has nothing to walk", [[], []], null, "ArrowRight", null],
  ];
  it.each(cases)("%s", (_name, track, at, key, want) => {
    expect(stepSpot(track, at, key)).toEqual(want);
  });
});
