// Finding the session under the pointer on a day's track. Every session is
// drawn at least a pixel wide, so a session shorter than a pixel is painted
// over its neighbour: asking the painted boxes which one was hit names the
// wrong session. The track maps the pointer to a time instead and asks here.
// A track holds one or more lanes stacked from top to bottom (one per computer
// under "All computers"); the pointer's height picks the lane, its position
// along the track the time.

export interface Span {
  start: number;
  end: number;
}

/**
 * The index of the session that covers `t`, the latest-starting one where
 * several do; else the one nearest to `t` if it lies within `slack` (half a
 * pixel's worth of time, so a sliver of a session can still be reached);
 * else null.
 */
export function spanAt(spans: readonly Span[], t: number, slack: number): number | null {
  let covering: number | null = null;
  let nearest: number | null = null;
  let nearestGap = Infinity;
  spans.forEach((s, i) => {
    if (s.start <= t && t < s.end) {
      if (covering === null || s.start >= spans[covering]!.start) covering = i;
      return;
    }
    const gap = t < s.start ? s.start - t : t - s.end;
    if (gap < nearestGap) {
      nearestGap = gap;
      nearest = i;
    }
  });
  if (covering !== null) return covering;
  return nearestGap <= slack ? nearest : null;
}

/** The lane whose box holds `y`; in a gap between lanes, or beyond them, the nearest one. */
export function laneAt(boxes: readonly { top: number; bottom: number }[], y: number): number | null {
  let nearest: number | null = null;
  let nearestGap = Infinity;
  boxes.forEach((b, i) => {
    const gap = y < b.top ? b.top - y : y >= b.bottom ? y - b.bottom : 0;
    if (gap < nearestGap) {
      nearestGap = gap;
      nearest = i;
    }
  });
  return nearest;
}

/** A session on the track: its lane and its place in that lane. */
export interface Spot {
  lane: number;
  index: number;
}

const KEYS = new Set(["ArrowRight", "ArrowLeft", "ArrowUp", "ArrowDown", "Home", "End"]);
const clamp = (n: number, low: number, high: number) => Math.min(high, Math.max(low, n));

/**
 * Where a key moves the keyboard's place on a track of lanes; undefined for a
 * key the track does not use. Left and right walk a lane's sessions, Home and
 * End go to its ends; up and down move to the lane above or below (skipping
 * empty ones) at the session nearest in time, and on a single lane walk it as
 * left and right do. Nothing chosen yet, a key starts in the first lane with
 * sessions.
 */
export function stepSpot(lanes: readonly (readonly Span[])[], at: Spot | null, key: string): Spot | null | undefined {
  const filled = lanes.flatMap((l, i) => (l.length > 0 ? [i] : []));
  const first = filled[0];
  if (first === undefined) return KEYS.has(key) ? null : undefined;
  if (!KEYS.has(key)) return undefined;
  const lane = at === null ? first : at.lane;
  const entries = lanes[lane] ?? [];
  const last = entries.length - 1;
  const vertical = key === "ArrowUp" || key === "ArrowDown";
  if (at === null || (!vertical && entries.length === 0)) {
    const back = key === "ArrowLeft" || key === "ArrowUp" || key === "End";
    return { lane: first, index: back ? lanes[first]!.length - 1 : 0 };
  }
  if (vertical && lanes.length > 1) {
    const up = key === "ArrowUp";
    const next = up ? filled.filter((i) => i < lane).at(-1) : filled.find((i) => i > lane);
    if (next === undefined) return at;
    const here = entries[at.index];
    const target = lanes[next]!;
    const index = here ? spanAt(target, here.start, Infinity) ?? 0 : 0;
    return { lane: next, index };
  }
  switch (key) {
    case "ArrowRight":
    case "ArrowDown":
      return { lane, index: clamp(at.index + 1, 0, last) };
    case "ArrowLeft":
    case "ArrowUp":
      return { lane, index: clamp(at.index - 1, 0, last) };
    case "Home":
      return { lane, index: 0 };
    default:
      return { lane, index: last };
  }
}

/** The smallest stretch holding both. */
export function joinSpans(a: Span, b: Span): Span {
  return { start: Math.min(a.start, b.start), end: Math.max(a.end, b.end) };
}

/**
 * The stretch a drag from `a` to `b` covers, kept inside the day: the pointer
 * may leave the track while the button is held.
 */
export function dragSpan(a: number, b: number, from: number, to: number): Span {
  return { start: clamp(Math.min(a, b), from, to), end: clamp(Math.max(a, b), from, to) };
}
