import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { errorText, rangeTotals, type Devices } from "./api";
import { Card, DataTable, ErrorNotice, StatCard } from "./components";
import { formatDuration } from "./format";
import { busiestDays, dayName, stepDay, weekShape, yearBounds, yearDays, type YearDay } from "./yearData";

const WEEKDAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"];
const LEVELS = [0, 1, 2, 3, 4];

type Loaded = { today: number; devices: Devices; bounds: number[]; totals: number[] };

/**
 * Analytics › Year: the last twelve months as a calendar of daily totals, from
 * one `range_totals` call. A day is one stop of a grid the arrow keys walk;
 * choosing it opens it on the dashboard.
 */
export function YearView(props: { today: Date; devices: Devices; onOpenDay: (day: Date) => void }) {
  const { today, devices } = props;
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [error, setError] = useState<string | null>(null);
  const request = useRef(0);
  const load = () => {
    const id = ++request.current;
    const bounds = yearBounds(today);
    return rangeTotals(bounds, devices).then(
      (totals) => {
        if (id !== request.current) return;
        setLoaded({ today: today.getTime(), devices, bounds, totals });
        setError(null);
      },
      (e: unknown) => {
        if (id === request.current) setError(errorText(e));
      },
    );
  };
  useEffect(() => {
    void load();
    return () => {
      request.current++;
    };
  }, [today.getTime(), devices]);

  const days = useMemo(() => (loaded ? yearDays(loaded.bounds, loaded.totals) : []), [loaded]);
  return (
    <>
      <ErrorNotice error={error} onRetry={load} />
      {loaded === null ? (
        error === null && <div class="muted">Loading…</div>
      ) : (
        <YearBody days={days} onOpenDay={props.onOpenDay} />
      )}
    </>
  );
}

function YearBody(props: { days: YearDay[]; onOpenDay: (day: Date) => void }) {
  const { days } = props;
  const total = days.reduce((n, d) => n + d.seconds, 0);
  const active = days.filter((d) => d.seconds > 0).length;
  const busiest = useMemo(() => busiestDays(days, 5), [days]);
  const shape = useMemo(() => weekShape(days), [days]);
  const shapeMax = Math.max(1, ...shape);
  return (
    <>
      <div class="stats">
        <StatCard label="Total" value={formatDuration(total)} />
        <StatCard
          label="Daily average"
          value={formatDuration(total / Math.max(1, active))}
          sub={`over ${active} active day${active === 1 ? "" : "s"}`}
        />
        <StatCard label="Busiest day" value={busiest[0] ? formatDuration(busiest[0].seconds) : "—"} sub={busiest[0] ? busiest[0].date.toLocaleDateString(undefined, { dateStyle: "medium" }) : undefined} />
        <StatCard label="Days recorded" value={`${active} of ${days.length}`} />
      </div>
      <Card title="The last 12 months">
        <Calendar days={days} onOpenDay={props.onOpenDay} />
      </Card>
      <div class="split even">
        <Card title="Busiest days">
          {busiest.length === 0 ? (
            <div class="muted">No time recorded in these twelve months.</div>
          ) : (
            <ol class="busiest" data-testid="busiest-days">
              {busiest.map((d) => (
                <li key={d.date.getTime()}>
                  <button type="button" class="busiest-day" aria-label={dayName(d.date, d.seconds)} onClick={() => props.onOpenDay(d.date)}>
                    <span class="truncate">{d.date.toLocaleDateString(undefined, { weekday: "short", day: "numeric", month: "short", year: "numeric" })}</span>
                    <span class="muted num">{formatDuration(d.seconds)}</span>
                  </button>
                </li>
              ))}
            </ol>
          )}
        </Card>
        <Card title="The week's shape">
          <div class="week-shape" data-testid="week-shape" aria-hidden="true">
            {shape.map((s, i) => (
              <div key={i} class="shape-row">
                <span class="shape-day">{WEEKDAYS[i]!.slice(0, 3)}</span>
                <div class="bar-track">
                  <div class="bar-fill shape-fill" style={{ width: `${(s / shapeMax) * 100}%` }} />
                </div>
                <span class="muted num shape-value">{formatDuration(s)}</span>
              </div>
            ))}
          </div>
          <DataTable
            caption="Average time by day of the week"
            head={["Day", "Average"]}
            rows={shape.map((s, i) => [WEEKDAYS[i]!, formatDuration(s)])}
          />
        </Card>
      </div>
    </>
  );
}

function Calendar(props: { days: YearDay[]; onOpenDay: (day: Date) => void }) {
  const { days } = props;
  const [current, setCurrent] = useState(() => Math.max(0, days.length - 1));
  const grid = useRef<HTMLDivElement>(null);
  const at = Math.min(current, Math.max(0, days.length - 1));
  const weeks = (days.at(-1)?.week ?? 0) + 1;
  // Each row is a weekday; a cell per week, empty before the first day and after today.
  const rows = useMemo(() => {
    const table: (number | null)[][] = Array.from({ length: 7 }, () => Array<number | null>(weeks).fill(null));
    days.forEach((d, i) => {
      table[d.weekday]![d.week] = i;
    });
    return table;
  }, [days, weeks]);
  // A month's short name above the week its first day falls in.
  const months = useMemo(() => {
    const labels: (string | null)[] = Array<string | null>(weeks).fill(null);
    for (const d of days) {
      if (d.date.getDate() === 1 || d === days[0]) labels[d.week] = d.date.toLocaleDateString(undefined, { month: "short" });
    }
    if (days[0] && days[0].date.getDate() > 20) labels[days[0].week] = null;
    return labels;
  }, [days, weeks]);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      const day = days[at];
      if (day) props.onOpenDay(day.date);
      return;
    }
    const next = stepDay(at, days.length, e.key);
    if (next === undefined) return;
    e.preventDefault();
    setCurrent(next);
    grid.current?.querySelector<HTMLElement>(`[data-day="${next}"]`)?.focus();
  };

  return (
    <div class="year">
      <div class="year-scroll">
        <div class="year-months" aria-hidden="true" style={{ gridTemplateColumns: `repeat(${weeks}, 1fr)` }}>
          {months.map((m, i) => (
            <span key={i}>{m ?? ""}</span>
          ))}
        </div>
        <div
          class="year-grid"
          role="grid"
          aria-label="Time per day over the last 12 months: the arrow keys move between days, Enter opens one on the dashboard"
          data-testid="year-grid"
          ref={grid}
          onKeyDown={onKeyDown}
        >
          {rows.map((row, r) => (
            <div key={r} class="year-row" role="row" style={{ gridTemplateColumns: `2.5rem repeat(${weeks}, 1fr)` }}>
              <span class="year-weekday" role="rowheader" aria-label={WEEKDAYS[r]}>
                {r % 2 === 0 ? WEEKDAYS[r]!.slice(0, 3) : ""}
              </span>
              {row.map((index, c) => {
                const day = index === null ? null : days[index]!;
                if (!day) return <span key={c} class="year-cell none" role="gridcell" />;
                const name = dayName(day.date, day.seconds);
                return (
                  <div
                    key={c}
                    role="gridcell"
                    class={`year-cell level-${day.level}`}
                    data-day={index}
                    tabIndex={index === at ? 0 : -1}
                    aria-label={name}
                    aria-selected={index === at}
                    title={name}
                    onClick={() => {
                      setCurrent(index!);
                      props.onOpenDay(day.date);
                    }}
                    onFocus={() => setCurrent(index!)}
                  />
                );
              })}
            </div>
          ))}
        </div>
      </div>
      <div class="year-legend" aria-hidden="true">
        <span>Less</span>
        {LEVELS.map((l) => (
          <span key={l} class={`year-cell level-${l}`} />
        ))}
        <span>More</span>
      </div>
    </div>
  );
}
