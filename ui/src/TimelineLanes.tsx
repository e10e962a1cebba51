import type { ComponentChildren } from "preact";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { Card, DataTable } from "./components";
import { formatClock } from "./format";
import { dragSpan, joinSpans, laneAt, spanAt, stepSpot, type Span, type Spot } from "./timeline";

const pad2 = (n: number) => String(n).padStart(2, "0");

/** One stretch drawn on a lane, with what the caption says of it. */
export interface LaneEntry extends Span {
  color: string;
  /** What the stretch is (an application's name), in the caption's strong text. */
  title: string;
  /** When and how long, after the title. */
  detail: string;
  /** Whose it is, last in the caption, shortened first when space is short. */
  where?: string;
  /** A recorded gap is hatched; an answered stretch away is outlined. */
  look?: "gap" | "answered";
}

/**
 * A row of the track. `label` names it for screen readers ("Sessions on
 * LAPTOP"); `short`, when given, is shown beside it.
 */
export interface Lane {
  key: string;
  label: string;
  short?: string;
  entries: LaneEntry[];
  /** How tall it is drawn: a day's only session row is tall, the projects band thin. */
  size?: "tall" | "thin";
}

/** A table for screen readers of what one kind of lane holds. */
export interface LaneTable {
  caption: string;
  head: string[];
  rows: string[][];
}

// A press that moves less than this is a click on a session, not a drag.
const DRAG_PIXELS = 4;

/** The caption's words for a stretch: the title, then when, then whose. */
export function captionText(e: LaneEntry): string {
  return `${e.title} · ${e.detail}${e.where ? ` · ${e.where}` : ""}`;
}

/**
 * A lane's stretches. A day's busy lane holds hundreds; they are drawn again
 * only when the lane's entries, the hot one or the day change, not each time
 * the track is.
 */
function Segments(props: { entries: LaneEntry[]; hot: number | null; from: number; to: number }) {
  const { entries, hot, from, to } = props;
  return useMemo(() => {
    const span = Math.max(1, to - from);
    const p = (t: number) => ((t - from) / span) * 100;
    return (
      <>
        {entries.map((t, i) => (
          <div
            key={`${t.start}-${i}`}
            class={`segment ${t.look ?? ""} ${hot === i ? "hot" : ""}`}
            style={{
              left: `${p(t.start)}%`,
              width: `max(1px, ${p(t.end) - p(t.start)}%)`,
              ...(t.color ? { background: t.color } : {}),
            }}
          />
        ))}
      </>
    );
  }, [entries, hot, from, to]);
}

/**
 * A day's track of lanes stacked top to bottom. One pointer handler on the
 * track maps height to a lane and position to a time, so a stretch drawn wider
 * than it is never hides the one under the pointer; the track is one stop in
 * the tab order and the arrow keys walk it.
 *
 * With `chooser`, a stretch of the day can be selected: dragging along the
 * track, clicking a stretch (Shift-click extends), or Enter on the focused
 * stretch and Shift with the arrows to extend. The selection is time along the
 * track, across every lane; `chooser` says what can be done with it.
 */
export function Timeline(props: {
  from: number;
  to: number;
  hours: number;
  lanes: Lane[];
  /** The screen reader's tables of the same stretches, the sessions' first. */
  tables: LaneTable[];
  chooser?: (selected: Span, close: (refocus: boolean) => void) => ComponentChildren;
  /** Said under the track: what the last choice did. */
  footer?: ComponentChildren;
}) {
  const { from, to, lanes } = props;
  const [spot, setSpot] = useState<Spot | null>(null);
  const [selected, setSelected] = useState<Span | null>(null);
  // Where a selection grows from: the stretch it started on.
  const anchor = useRef<Span | null>(null);
  const press = useRef<{ x: number; t: number; dragged: boolean } | null>(null);
  const trackRef = useRef<HTMLDivElement>(null);
  const span = Math.max(1, to - from);
  const p = (t: number) => ((t - from) / span) * 100;
  const entry = spot === null ? undefined : lanes[spot.lane]?.entries[spot.index];
  const marks = [0, 6, 12, 18, props.hours];
  const several = lanes.length > 1;
  const count = lanes.reduce((n, l) => n + l.entries.length, 0);
  const selecting = props.chooser !== undefined;
  // A selection names times of the day it was made on; another day starts afresh.
  useEffect(() => {
    anchor.current = null;
    setSelected(null);
  }, [from, to]);

  // The pointer as a time on the track and the stretch under it.
  const locate = (e: PointerEvent) => {
    const track = e.currentTarget as HTMLElement;
    const width = track.clientWidth;
    if (width <= 0) return null;
    const box = track.getBoundingClientRect();
    const rows = Array.from(track.querySelectorAll(":scope > .lane"), (row) => {
      const r = row.getBoundingClientRect();
      return { top: r.top - box.top, bottom: r.bottom - box.top };
    });
    const x = e.clientX - box.left - track.clientLeft;
    const msPerPixel = span / width;
    const t = from + x * msPerPixel;
    const lane = laneAt(rows, e.clientY - box.top);
    if (lane === null) return { x, t, spot: null };
    const index = spanAt(lanes[lane]?.entries ?? [], t, msPerPixel / 2);
    return { x, t, spot: index === null ? null : { lane, index } };
  };
  const entryAt = (at: Spot | null) => (at === null ? undefined : lanes[at.lane]?.entries[at.index]);
  const select = (s: Span | null) => {
    if (s === null) anchor.current = null;
    setSelected(s);
  };

  const onPointerMove = (e: PointerEvent) => {
    const at = locate(e);
    if (at === null) return;
    setSpot(at.spot);
    const held = press.current;
    if (!held) return;
    if (!held.dragged && Math.abs(at.x - held.x) < DRAG_PIXELS) return;
    held.dragged = true;
    anchor.current = null;
    setSelected(dragSpan(held.t, at.t, from, to));
  };

  const onPointerDown = (e: PointerEvent) => {
    if (!selecting || e.button !== 0) return;
    const at = locate(e);
    if (at === null) return;
    press.current = { x: at.x, t: at.t, dragged: false };
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
  };

  const onPointerUp = (e: PointerEvent) => {
    const held = press.current;
    press.current = null;
    if (!held || held.dragged) return;
    const hit = entryAt(locate(e)?.spot ?? null);
    if (!hit) {
      if (!e.shiftKey) select(null);
      return;
    }
    const stretch = { start: hit.start, end: hit.end };
    if (e.shiftKey && selected) {
      setSelected(joinSpans(selected, stretch));
    } else {
      anchor.current = stretch;
      setSelected(stretch);
    }
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    if (selecting && e.key === "Escape" && selected) {
      e.preventDefault();
      select(null);
      return;
    }
    if (selecting && (e.key === "Enter" || e.key === " ")) {
      const here = entryAt(spot);
      if (!here) return;
      e.preventDefault();
      anchor.current = { start: here.start, end: here.end };
      setSelected(anchor.current);
      return;
    }
    const next = stepSpot(
      lanes.map((l) => l.entries),
      spot,
      e.key,
    );
    if (next === undefined) return;
    e.preventDefault();
    setSpot(next);
    if (!selecting || !e.shiftKey) return;
    // Shift with an arrow grows the selection from where it started, or
    // starts one at the stretch the keys were on.
    const here = entryAt(spot);
    if (!anchor.current && here) anchor.current = { start: here.start, end: here.end };
    const reached = entryAt(next);
    if (anchor.current && reached) setSelected(joinSpans(anchor.current, reached));
  };

  const close = (refocus: boolean) => {
    select(null);
    if (refocus) trackRef.current?.focus();
  };

  const walk = several
    ? `left and right arrows go through a row's stretches, up and down between the ${lanes.length} rows`
    : "use the arrow keys to go through them";
  const choose = selecting ? "; Enter selects one, Shift with an arrow extends the selection" : "";
  const laneClass = (lane: Lane) => (lane.size ? ` ${lane.size}` : "");

  return (
    <Card title="Timeline">
      <div class={`timeline ${several ? "lanes" : ""}`}>
        {several && (
          <div class="lane-names" aria-hidden="true">
            {lanes.map((l) => (
              <div key={l.key} class={`lane-name truncate${laneClass(l)}`} title={l.short ?? l.label}>
                {l.short ?? l.label}
              </div>
            ))}
          </div>
        )}
        <div class="track-area">
          <div
            ref={trackRef}
            class={`track ${entry ? "hovering" : ""} ${selecting ? "selectable" : ""}`}
            data-testid="timeline"
            tabIndex={0}
            role="group"
            aria-label={`Sessions of the day, ${count}: ${walk}${choose}`}
            onPointerMove={onPointerMove}
            onPointerDown={onPointerDown}
            onPointerUp={onPointerUp}
            onPointerCancel={() => (press.current = null)}
            onPointerLeave={() => setSpot(null)}
            onKeyDown={onKeyDown}
            onBlur={() => setSpot(null)}
          >
            {lanes.map((lane, l) => (
              <div
                key={lane.key}
                class={`lane${laneClass(lane)}`}
                data-testid="lane"
                role={several ? "group" : undefined}
                aria-label={several ? lane.label : undefined}
              >
                <Segments entries={lane.entries} hot={spot?.lane === l ? spot.index : null} from={from} to={to} />
              </div>
            ))}
            {selected && (
              <div
                class="selection"
                data-testid="timeline-selection"
                style={{ left: `${p(selected.start)}%`, width: `max(2px, ${p(selected.end) - p(selected.start)}%)` }}
              />
            )}
          </div>
          <div class="axis num" aria-hidden="true">
            {marks.map((h, i) => (
              <span key={i}>{pad2(h)}:00</span>
            ))}
          </div>
        </div>
      </div>
      <div
        class="caption"
        data-testid="timeline-caption"
        aria-live="polite"
        title={entry ? captionText(entry) : undefined}
      >
        {entry ? (
          <>
            <strong class="caption-title truncate">{entry.title}</strong>
            <span class="caption-detail">{` · ${entry.detail}`}</span>
            {entry.where && <span class="caption-where truncate">{` · ${entry.where}`}</span>}
          </>
        ) : (
          "Hover the timeline to see sessions."
        )}
      </div>
      {/* Always present, so a selection made by keys is read out as it grows. */}
      <div class="visually-hidden" aria-live="polite" data-testid="selection-said">
        {selected ? `Selected ${formatClock(selected.start)}–${formatClock(selected.end)}` : ""}
      </div>
      {selected && props.chooser?.(selected, close)}
      {props.footer}
      {props.tables.map((t) => (
        <DataTable key={t.caption} caption={t.caption} head={t.head} rows={t.rows} />
      ))}
    </Card>
  );
}
