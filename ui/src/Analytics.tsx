import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { ArrowLeft } from "lucide-preact";
import {
  ArcElement,
  BarController,
  BarElement,
  CategoryScale,
  Chart,
  DoughnutController,
  LinearScale,
  Tooltip,
  type ChartConfiguration,
  type Plugin,
  type TooltipOptions,
} from "chart.js";
import { errorText, rangeSummary, type Devices, type RangeSummary } from "./api";
import { Card, DataTable, ErrorNotice, IconButton, StatCard, useFocusKeeper, useViewHeading } from "./components";
import { ComputersSwitch, useComputers } from "./computers";
import { categoryColor, colorFor, formatDuration, rangeBounds } from "./format";
import { useToday } from "./useToday";
import { dailyStack, hourOfDayAverage, PERIODS, topApps, YEAR, type Period, type RangeLength } from "./analyticsData";
import { YearView } from "./Year";
import { RangeProjects } from "./DayProjects";
import { useKeptScroll, viewState } from "./viewState";

Chart.register(BarController, BarElement, CategoryScale, LinearScale, DoughnutController, ArcElement, Tooltip);
Chart.defaults.font.family = '"Segoe UI Variable Text", "Segoe UI", system-ui, sans-serif';
Chart.defaults.font.size = 11;
Chart.defaults.animation = false;


// ---- Theme-aware chart plumbing ---------------------------------------------

type Palette = { surface: string; surface2: string; border: string; text: string; muted: string; accent: string };

function readPalette(): Palette {
  const style = getComputedStyle(document.documentElement);
  const v = (name: string) => style.getPropertyValue(name).trim();
  return {
    surface: v("--surface"),
    surface2: v("--surface-2"),
    border: v("--border"),
    text: v("--text"),
    muted: v("--text-muted"),
    accent: v("--accent"),
  };
}

/** Re-reads the theme colours whenever the page switches between dark and light. */
function usePalette(): Palette {
  const [palette, setPalette] = useState(readPalette);
  useEffect(() => {
    const observer = new MutationObserver(() => setPalette(readPalette()));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    return () => observer.disconnect();
  }, []);
  return palette;
}

function tooltip(p: Palette): Partial<TooltipOptions<"bar" | "doughnut">> {
  return {
    backgroundColor: p.surface,
    borderColor: p.border,
    borderWidth: 1,
    cornerRadius: 8,
    padding: 8,
    titleColor: p.muted,
    bodyColor: p.text,
    titleFont: { size: 12, weight: "normal" },
    bodyFont: { size: 12 },
    boxPadding: 4,
    caretSize: 0,
    multiKeyBackground: p.surface,
  };
}

// Chart.js has no hover band behind a category; this paints one.
function hoverBand(color: string): Plugin<"bar"> {
  return {
    id: "hoverBand",
    beforeDatasetsDraw(chart) {
      const active = chart.getActiveElements();
      const first = active[0];
      if (!first) return;
      const horizontal = chart.options.indexAxis === "y";
      const scale = horizontal ? chart.scales.y : chart.scales.x;
      const count = chart.data.labels?.length ?? 0;
      if (!scale || count === 0) return;
      const { ctx, chartArea } = chart;
      const slot = ((horizontal ? scale.bottom - scale.top : scale.right - scale.left) / count) * 0.9;
      const center = scale.getPixelForValue(first.index);
      ctx.save();
      ctx.fillStyle = color;
      if (horizontal) ctx.fillRect(chartArea.left, center - slot / 2, chartArea.width, slot);
      else ctx.fillRect(center - slot / 2, chartArea.top, slot, chartArea.height);
      ctx.restore();
    },
  };
}

function useChart(make: () => ChartConfiguration<"bar" | "doughnut">, deps: unknown[]) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const chart = new Chart(canvas.current!, make());
    return () => chart.destroy();
  }, deps);
  return canvas;
}

function valueAxis(p: Palette, axis: "x" | "y") {
  return {
    axis,
    beginAtZero: true,
    border: { display: false },
    grid: { color: p.border, drawTicks: false },
    ticks: { color: p.muted, padding: 8, callback: (v: string | number) => `${v}h` },
  };
}

function categoryAxis(p: Palette) {
  return {
    border: { display: false },
    grid: { display: false, drawTicks: false },
    ticks: { color: p.muted, maxRotation: 0, padding: 6 },
  };
}

const hoursText = (hours: number | null | undefined) => formatDuration((hours ?? 0) * 3600);

// ---- Charts -------------------------------------------------------------------

function DailyChart(props: { summary: RangeSummary; n: RangeLength; palette: Palette }) {
  const { summary, n, palette: p } = props;
  const canvas = useChart(() => {
    const stack = dailyStack(summary, n);
    const last = stack.series.length - 1;
    return {
      type: "bar",
      data: {
        labels: stack.labels,
        datasets: stack.series.map((name, i) => ({
          label: name,
          data: stack.values[i]!,
          backgroundColor: categoryColor(name),
          hoverBackgroundColor: categoryColor(name),
          stack: "day",
          borderRadius: i === last ? { topLeft: 3, topRight: 3, bottomLeft: 0, bottomRight: 0 } : 0,
          borderSkipped: false,
          categoryPercentage: 0.8,
          barPercentage: 0.9,
        })),
      },
      options: {
        responsive: true,
        maintainAspectRatio: false,
        layout: { padding: { left: 0, right: 4, top: 4 } },
        interaction: { mode: "index", intersect: false },
        scales: { x: { ...categoryAxis(p), stacked: true }, y: { ...valueAxis(p, "y"), stacked: true } },
        plugins: {
          tooltip: {
            ...tooltip(p),
            filter: (item) => item.raw !== null,
            callbacks: { label: (item) => `${item.dataset.label}: ${hoursText(item.parsed.y)}` },
          },
        },
      },
      plugins: [hoverBand(p.surface2)],
    } as ChartConfiguration<"bar">;
  }, [summary, n, p]);
  const table = useMemo(() => dailyStack(summary, n), [summary, n]);
  return (
    <div class="chart" style={{ height: "240px" }}>
      <canvas ref={canvas} aria-hidden="true" />
      <DataTable
        caption="Daily time by category"
        head={["Day", ...table.series]}
        rows={table.labels.map((label, d) => [
          label,
          ...table.series.map((name) => formatDuration(summary.days[d]?.categories[name] ?? 0)),
        ])}
      />
    </div>
  );
}

function CategoryDonut(props: { summary: RangeSummary; palette: Palette }) {
  const { summary, palette: p } = props;
  const canvas = useChart(
    () =>
      ({
        type: "doughnut",
        data: {
          labels: summary.categories.map((c) => c.name),
          datasets: [
            {
              data: summary.categories.map((c) => c.seconds),
              backgroundColor: summary.categories.map((c) => categoryColor(c.name)),
              hoverBackgroundColor: summary.categories.map((c) => categoryColor(c.name)),
              hoverBorderColor: p.surface,
              borderColor: p.surface,
              borderWidth: 2,
              hoverOffset: 0,
            },
          ],
        },
        options: {
          responsive: true,
          maintainAspectRatio: false,
          cutout: "60%",
          radius: "100%",
          plugins: {
            tooltip: {
              ...tooltip(p),
              callbacks: { label: (item) => `${item.label}: ${formatDuration(Number(item.raw))}` },
            },
          },
        },
      }) as ChartConfiguration<"doughnut">,
    [summary, p],
  );
  const total = Math.max(1, summary.totalSeconds);
  return (
    <div class="donut-row">
      <div class="donut">
        <canvas ref={canvas} aria-hidden="true" />
      </div>
      <DataTable
        caption="Time by category"
        head={["Category", "Time", "Share"]}
        rows={summary.categories.map((c) => [
          c.name,
          formatDuration(c.seconds),
          `${Math.round((c.seconds / total) * 100)}%`,
        ])}
      />
      <ul class="legend" data-testid="category-legend" aria-hidden="true">
        {summary.categories.map((c) => (
          <li key={c.name}>
            <span class="swatch" style={{ background: categoryColor(c.name) }} />
            <span class="truncate" style={{ flex: 1 }} title={c.name}>
              {c.name}
            </span>
            <span class="muted num">{Math.round((c.seconds / total) * 100)}%</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

function HourChart(props: { summary: RangeSummary; palette: Palette }) {
  const { summary, palette: p } = props;
  const canvas = useChart(() => {
    const hours = hourOfDayAverage(summary);
    return {
      type: "bar",
      data: {
        labels: hours.labels,
        datasets: [
          {
            label: "Average",
            data: hours.values,
            backgroundColor: p.accent,
            hoverBackgroundColor: p.accent,
            borderRadius: { topLeft: 2, topRight: 2, bottomLeft: 0, bottomRight: 0 },
            borderSkipped: false,
          },
        ],
      },
      options: {
        responsive: true,
        maintainAspectRatio: false,
        layout: { padding: { left: 0, right: 4, top: 4 } },
        interaction: { mode: "index", intersect: false },
        scales: {
          x: {
            ...categoryAxis(p),
            ticks: {
              ...categoryAxis(p).ticks,
              autoSkip: false,
              callback: (_v: unknown, i: number) => (i % 4 === 0 ? hours.labels[i] : ""),
            },
          },
          y: valueAxis(p, "y"),
        },
        plugins: {
          tooltip: {
            ...tooltip(p),
            callbacks: {
              title: (items) => `${items[0]?.label ?? ""}:00`,
              label: (item) => `${item.dataset.label}: ${formatDuration(hours.seconds[item.dataIndex] ?? 0)}`,
            },
          },
        },
      },
      plugins: [hoverBand(p.surface2)],
    } as ChartConfiguration<"bar">;
  }, [summary, p]);
  const table = useMemo(() => hourOfDayAverage(summary), [summary]);
  return (
    <div class="chart" style={{ height: "160px" }}>
      <canvas ref={canvas} aria-hidden="true" />
      <DataTable
        caption="Average by hour of day"
        head={["Hour", "Average"]}
        rows={table.labels.map((h, i) => [`${h}:00`, formatDuration(table.seconds[i] ?? 0)])}
      />
    </div>
  );
}

const NAME_BAND_PX = 140;
let measureContext: CanvasRenderingContext2D | null = null;

// Long application names are cut to the band the names sit in.
function fitName(name: string): string {
  measureContext ??= document.createElement("canvas").getContext("2d");
  const ctx = measureContext;
  if (!ctx) return name;
  ctx.font = `11px ${Chart.defaults.font.family}`;
  const room = NAME_BAND_PX - 12;
  if (ctx.measureText(name).width <= room) return name;
  let cut = name;
  while (cut.length > 1 && ctx.measureText(`${cut}…`).width > room) cut = cut.slice(0, -1);
  return `${cut}…`;
}

function TopAppsChart(props: { summary: RangeSummary; palette: Palette }) {
  const { summary, palette: p } = props;
  const apps = useMemo(() => topApps(summary), [summary]);
  const canvas = useChart(
    () =>
      ({
        type: "bar",
        data: {
          labels: apps.map((a) => a.name),
          datasets: [
            {
              label: "Time",
              data: apps.map((a) => a.value),
              backgroundColor: apps.map((a) => colorFor(a.appId)),
              hoverBackgroundColor: apps.map((a) => colorFor(a.appId)),
              borderRadius: 3,
              borderSkipped: false,
              categoryPercentage: 0.8,
              barPercentage: 0.9,
            },
          ],
        },
        options: {
          indexAxis: "y",
          responsive: true,
          maintainAspectRatio: false,
          layout: { padding: { left: 0, right: 12 } },
          interaction: { mode: "index", intersect: false },
          scales: {
            x: { display: false, beginAtZero: true },
            y: {
              ...categoryAxis(p),
              afterFit: (scale: { width: number }) => {
                scale.width = NAME_BAND_PX;
              },
              ticks: {
                ...categoryAxis(p).ticks,
                autoSkip: false,
                callback: (_v: unknown, i: number) => fitName(apps[i]?.name ?? ""),
              },
            },
          },
          plugins: {
            tooltip: {
              ...tooltip(p),
              callbacks: { label: (item) => `${item.dataset.label}: ${hoursText(item.parsed.x)}` },
            },
          },
        },
        plugins: [hoverBand(p.surface2)],
      }) as ChartConfiguration<"bar">,
    [apps, p],
  );
  return (
    <div class="chart" style={{ height: `${apps.length * 30 + 10}px` }} data-testid="top-apps-chart">
      <canvas ref={canvas} aria-hidden="true" />
      <DataTable
        caption="Top applications"
        head={["Application", "Time"]}
        rows={apps.map((a) => [a.name, formatDuration(a.seconds)])}
      />
    </div>
  );
}

// ---- The view -------------------------------------------------------------------

// What was loaded, with the range length it was asked for: a summary is shown
// only under its own range.
type Loaded = { n: RangeLength; summary: RangeSummary };

export function Analytics(props: { onBack: () => void; onOpenDay: (day: Date) => void }) {
  const heading = useViewHeading("Analytics");
  const page = useRef<HTMLDivElement>(null);
  useKeptScroll("analytics", page);
  useFocusKeeper(page, heading);
  const [n, setN] = useState<Period>(() => viewState().kept("analytics", "range") ?? 7);
  useEffect(() => viewState().set("analytics", { range: n }), [n]);
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [error, setError] = useState<string | null>(null);
  const palette = usePalette();
  // The range always ends today, so a view left open overnight moves with the date.
  const today = useToday();
  const { others, devices, setDevices } = useComputers();

  // Only the answer to the latest request, in a view still open, counts.
  const request = useRef(0);
  const load = useCallback((length: RangeLength, last: Date, whose: Devices) => {
    const id = ++request.current;
    return rangeSummary(rangeBounds(last, length), whose).then(
      (summary) => {
        if (id !== request.current) return;
        setLoaded({ n: length, summary });
        setError(null);
      },
      (e: unknown) => {
        if (id === request.current) setError(errorText(e));
      },
    );
  }, []);
  useEffect(() => {
    if (n !== YEAR) void load(n, today, devices);
    return () => {
      request.current++;
    };
  }, [n, today, devices, load]);

  // Another range's summary stays while the new one loads, never beside a
  // failure to load it.
  const shown = loaded !== null && (loaded.n === n || error === null) ? loaded : null;

  return (
    <div class="page" ref={page}>
      <main class="column">
        <header class="header">
          <IconButton label="Back to dashboard" icon={ArrowLeft} onClick={props.onBack} />
          <h1 ref={heading} tabIndex={-1}>
            Analytics
          </h1>
          <div class="push" />
          <ComputersSwitch others={others} devices={devices} onChoose={setDevices} />
          <div class="segmented" role="group" aria-label="Range">
            {PERIODS.map((r) => (
              <button type="button" key={r} aria-pressed={r === n} onClick={() => setN(r)}>
                {r === YEAR ? "Year" : `${r} days`}
              </button>
            ))}
          </div>
        </header>
        {n === YEAR ? (
          <YearView today={today} devices={devices} onOpenDay={props.onOpenDay} />
        ) : (
          <>
            <ErrorNotice error={error} onRetry={() => load(n, today, devices)} />
            {shown === null ? (
          error === null && <div class="muted">Loading…</div>
        ) : shown.summary.totalSeconds === 0 ? (
          <div class="empty">No activity in the last {shown.n} days.</div>
        ) : (
          <RangeBody summary={shown.summary} n={shown.n} palette={palette} />
            )}
            {shown !== null && <RangeProjects {...rangeEdges(today, shown.n)} devices={devices} />}
          </>
        )}
      </main>
    </div>
  );
}

function rangeEdges(last: Date, n: RangeLength): { from: number; to: number } {
  const bounds = rangeBounds(last, n);
  return { from: bounds[0]!, to: bounds[bounds.length - 1]! };
}

function RangeBody(props: { summary: RangeSummary; n: RangeLength; palette: Palette }) {
  const { summary: s, n, palette } = props;
  const days = s.activeDays;
  return (
    <>
      <div class="stats">
        <StatCard label="Total" value={formatDuration(s.totalSeconds)} />
        <StatCard
          label="Daily average"
          value={formatDuration(s.totalSeconds / Math.max(1, days))}
          sub={`over ${days} active day${days === 1 ? "" : "s"}`}
        />
        <StatCard label="Top category" value={s.categories[0]?.name ?? "—"} wrap />
        <StatCard label="Top app" value={s.apps[0]?.name ?? "—"} wrap />
      </div>
      <Card title="Daily time by category">
        <DailyChart summary={s} n={n} palette={palette} />
      </Card>
      <div class="split even">
        <Card title="By category">
          <CategoryDonut summary={s} palette={palette} />
        </Card>
        <Card title="Average by hour of day">
          <HourChart summary={s} palette={palette} />
        </Card>
      </div>
      <Card title="Top applications">
        <TopAppsChart summary={s} palette={palette} />
      </Card>
    </>
  );
}
