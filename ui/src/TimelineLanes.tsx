import { useState } from "preact/hooks";
import { Card, DataTable } from "./components";
import { laneAt, spanAt, stepSpot, type Span, type Spot } from "./timeline";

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
}

/** The caption's words for a stretch: the title, then when, then whose. */
export function captionText(e: LaneEntry): string {
  return `${e.title} · ${e.detail}${e.where ? ` · ${e.where}` : ""}`;
}

/**
 * A day's track of lanes stacked top to bottom. One pointer handler on the
 * track maps height to a lane and position to a time, so a stretch drawn wider
 * than it is never hides the one under the pointer; the track is one stop in
 * the tab order and the arrow keys walk it.
 */
export function Timeline(props: {
  from: number;
  to: number;
  hours: number;
  lanes: Lane[];
  /** The screen reader's table of the same stretches. */
  table: { caption: string; head: string[]; rows: string[][] };
}) {
  const { from, to, lanes } = props;
  const [spot, setSpot] = useState<Spot | null>(null);
  const span = Math.max(1, to - from);
  const p = (t: number) => ((t - from) / span) * 100;
  const entry = spot === null ? undefined : lanes[spot.lane]?.entries[spot.index];
  const marks = [0, 6, 12, 18, props.hours];
  const several = lanes.length > 1;
  const count = lanes.reduce((n, l) => n + l.entries.length, 0);

  const onPointerMove = (e: PointerEvent) => {
    const track = e.currentTarget as HTMLElement;
    const width = track.clientWidth;
    if (width <= 0) return;
    const box = track.getBoundingClientRect();
    const rows = Array.from(track.children, (row) => {
      const r = row.getBoundingClientRect();
      return { top: r.top - box.top, bottom: r.bottom - box.top };
    });
    const lane = laneAt(rows, e.clientY - box.top);
    if (lane === null) return setSpot(null);
    const x = e.clientX - box.left - track.clientLeft;
    const msPerPixel = span / width;
    const index = spanAt(lanes[lane]?.entries ?? [], from + x * msPerPixel, msPerPixel / 2);
    setSpot(index === null ? null : { lane, index });
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    const next = stepSpot(
      lanes.map((l) => l.entries),
      spot,
      e.key,
    );
    if (next === undefined) return;
    e.preventDefault();
    setSpot(next);
  };

  const walk = several
    ? `left and right arrows go through a row's sessions, up and down between the ${lanes.length} rows`
    : "use the arrow keys to go through them";

  return (
    <Card title="Timeline">
      <div class={`timeline ${several ? "lanes" : ""}`}>
        {several && (
          <div class="lane-names" aria-hidden="true">
            {lanes.map((l) => (
              <div key={l.key} class="lane-name truncate" title={l.short ?? l.label}>
                {l.short ?? l.label}
              </div>
            ))}
          </div>
        )}
        <div class="track-area">
          <div
            class={`track ${entry ? "hovering" : ""}`}
            data-testid="timeline"
            tabIndex={0}
            role="group"
            aria-label={`Sessions of the day, ${count}: ${walk}`}
            onPointerMove={onPointerMove}
            onPointerLeave={() => setSpot(null)}
            onKeyDown={onKeyDown}
            onBlur={() => setSpot(null)}
          >
            {lanes.map((lane, l) => (
              <div
                key={lane.key}
                class="lane"
                data-testid="lane"
                role={several ? "group" : undefined}
                aria-label={several ? lane.label : undefined}
              >
                {lane.entries.map((t, i) => (
                  <div
                    key={`${t.start}-${i}`}
                    class={`segment ${spot?.lane === l && spot.index === i ? "hot" : ""}`}
                    style={{
                      left: `${p(t.start)}%`,
                      width: `max(1px, ${p(t.end) - p(t.start)}%)`,
                      background: t.color,
                    }}
                  />
                ))}
              </div>
            ))}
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
      <DataTable caption={props.table.caption} head={props.table.head} rows={props.table.rows} />
    </Card>
  );
}
