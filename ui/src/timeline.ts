// Finding the session under the pointer on a day's track. Every session is
// drawn at least a pixel wide, so a session shorter than a pixel is painted
// over its neighbour: asking the painted boxes which one was hit names the
// wrong session. The track maps the pointer to a time instead and asks here.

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
