import type { ComponentChildren, ComponentType } from "preact";
import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import {
  ChartColumn,
  Check,
  ChevronLeft,
  ChevronRight,
  Clock,
  EyeOff,
  HardDrive,
  LayoutGrid,
  Pause,
  Play,
  Repeat,
  Settings as SettingsIcon,
  Timer,
  X,
} from "lucide-preact";
import { Card, ErrorNotice, IconButton, StatCard } from "./components";
import {
  addDays,
  appIcons,
  applyTheme,
  colorFor,
  databasePath,
  dayBounds,
  dayLabel,
  daySummary,
  errorText,
  formatClock,
  formatDuration,
  getSettings,
  onNavigate,
  onTheme,
  onTrackerState,
  parseDateInput,
  rangeBounds,
  rangeTotals,
  sameDay,
  setTrackingConsent,
  setTrackingPaused,
  startOfDay,
  statusColor,
  toDateInput,
  trackerState,
  type DaySummary,
  type Settings,
  type TrackerState,
} from "./time";

type View = "dashboard" | "analytics" | "settings";
const VIEWS: readonly string[] = ["dashboard", "analytics", "settings"];

type AnalyticsProps = { onBack: () => void };
type SettingsProps = { settings: Settings; onBack: () => void };

// Views other than the dashboard are separate chunks, fetched the first time
// they are opened.
function useLazy<P>(wanted: boolean, load: () => Promise<ComponentType<P>>) {
  const [component, setComponent] = useState<ComponentType<P> | null>(null);
  useEffect(() => {
    if (wanted && !component) void load().then((c) => setComponent(() => c));
  }, [wanted, component, load]);
  return component;
}

const loadAnalytics = () => import("./Analytics").then((m) => m.Analytics as ComponentType<AnalyticsProps>);
const loadSettings = () => import("./Settings").then((m) => m.Settings as ComponentType<SettingsProps>);

export function App() {
  const [settings, setSettings] = useState<Settings | null>(null);
  const [consented, setConsented] = useState<boolean | null>(null);
  const [view, setView] = useState<View>("dashboard");

  const reloadSettings = useCallback(
    () =>
      getSettings().then((s) => {
        setSettings(s);
        setConsented(s.consented);
        applyTheme(s.theme);
      }),
    [],
  );

  useEffect(() => {
    // A failure leaves the window empty: there is nothing useful to show
    // without settings.
    reloadSettings().catch(() => undefined);
    const off = [
      onNavigate((name) => {
        if (VIEWS.includes(name)) setView(name as View);
      }),
      onTheme((theme) => {
        applyTheme(theme);
        // Keep the stored copy current so that following the OS scheme and the
        // settings view's initial values agree with what was just saved.
        setSettings((s) => (s ? { ...s, theme } : s));
      }),
      onTrackerState((state) => setConsented(state.consented)),
    ];
    return () => off.forEach((f) => f());
  }, [reloadSettings]);

  const followSystem = settings?.theme === "system";
  useEffect(() => {
    if (!followSystem) return undefined;
    const query = window.matchMedia("(prefers-color-scheme: dark)");
    const follow = () => applyTheme("system");
    query.addEventListener("change", follow);
    return () => query.removeEventListener("change", follow);
  }, [followSystem]);

  const AnalyticsView = useLazy(view === "analytics" && consented === true, loadAnalytics);
  const SettingsView = useLazy(view === "settings" && consented === true, loadSettings);

  if (settings === null || consented === null) return null;
  if (!consented) {
    return (
      <Welcome
        dataDir={settings.dataDir}
        onConsented={() => {
          setConsented(true);
          setView("dashboard");
        }}
      />
    );
  }
  const toDashboard = () => setView("dashboard");
  if (view === "analytics") return AnalyticsView && <AnalyticsView onBack={toDashboard} />;
  if (view === "settings") {
    return (
      SettingsView && (
        <SettingsView
          settings={settings}
          onBack={() => {
            reloadSettings().catch(() => undefined);
            toDashboard();
          }}
        />
      )
    );
  }
  return <Dashboard onAnalytics={() => setView("analytics")} onSettings={() => setView("settings")} />;
}

// ---- Welcome and consent ---------------------------------------------------

const INFO = [
  {
    icon: Check,
    title: "What is tracked",
    bullets: [
      "The foreground application's name, executable path and icon",
      "When you switch apps, and how long each stays in front",
      "Idle time (no keyboard or mouse input), lock and sleep — never counted as activity",
    ],
  },
  {
    icon: EyeOff,
    title: "What is never collected",
    bullets: [
      "Window titles, document names, URLs or browsing history",
      "Keystrokes, clipboard, screenshots or screen contents",
      "Nothing is sent anywhere: no account, no cloud, no telemetry",
    ],
  },
] as const;

function InfoCard(props: { icon: typeof Check; title: string; children: ComponentChildren }) {
  const I = props.icon;
  return (
    <section class="card">
      <h2 class="info-title">
        <I size={16} />
        {props.title}
      </h2>
      <ul class="bullets">{props.children}</ul>
    </section>
  );
}

export function Welcome(props: { dataDir: string; onConsented: () => void }) {
  const [agreed, setAgreed] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const start = () => {
    setBusy(true);
    setTrackingConsent(true).then(
      () => props.onConsented(),
      (e: unknown) => {
        setError(errorText(e));
        setBusy(false);
      },
    );
  };

  return (
    <div class="page">
      <main class="column welcome">
        <div class="welcome-head">
          <div class="welcome-mark">
            <Clock size={22} />
          </div>
          <div>
            <h1>Welcome to Hourloom</h1>
            <p class="lead">See where your day went.</p>
          </div>
        </div>
        <p class="lead">
          Hourloom records which application is in the foreground and for how long, so you can see how your time was
          spent. Before it starts, here is exactly what that means.
        </p>
        {INFO.map((info) => (
          <InfoCard key={info.title} icon={info.icon} title={info.title}>
            {info.bullets.map((b) => (
              <li key={b}>{b}</li>
            ))}
          </InfoCard>
        ))}
        <InfoCard icon={HardDrive} title="Where your data lives">
          <li>
            A local SQLite database on this PC:
            <code class="code">{databasePath(props.dataDir)}</code>
          </li>
          <li>You can exclude apps or delete any range of data in Settings</li>
        </InfoCard>
        <InfoCard icon={Pause} title="You stay in control">
          <li>Pause anytime from the dashboard or the tray icon</li>
          <li>Closing the window keeps Hourloom in the tray; quit from the tray menu</li>
          <li>You can withdraw consent in Settings, which stops tracking immediately</li>
        </InfoCard>
        <label class="card consent">
          <input type="checkbox" checked={agreed} onChange={(e) => setAgreed(e.currentTarget.checked)} />
          <span>
            I understand what Hourloom tracks and agree to start recording my application usage on this computer.
          </span>
        </label>
        {error !== null && <div class="error-line">{error}</div>}
        <div class="actions">
          <button type="button" class="primary-btn" disabled={!agreed || busy} onClick={start}>
            Start tracking
          </button>
          <span class="note">
            <X size={12} /> Without consent, nothing is recorded.
          </span>
        </div>
      </main>
    </div>
  );
}

// ---- Dashboard ---------------------------------------------------------------

const pad2 = (n: number) => String(n).padStart(2, "0");

const STATUS_TEXT: Record<string, string> = {
  idle: "Idle",
  paused: "Paused",
  locked: "Locked",
  excluded: "Excluded app",
  unknown: "Waiting",
};

function pillText(state: TrackerState): string {
  const status = state.status ?? "unknown";
  if (status === "active") return state.appName ? `Tracking · ${state.appName}` : "Tracking";
  return STATUS_TEXT[status] ?? "";
}

export function PauseButton(props: { paused: boolean; class: string; size?: number }) {
  const label = props.paused ? "Resume tracking" : "Pause tracking";
  return (
    <IconButton
      class={props.class}
      label={label}
      icon={props.paused ? Play : Pause}
      size={props.size ?? 14}
      // The pill follows the host's next state report, not the click.
      onClick={() => void setTrackingPaused(!props.paused).catch(() => undefined)}
    />
  );
}

function TrackerPill(props: { state: TrackerState }) {
  const status = props.state.status ?? "unknown";
  const text = pillText(props.state);
  return (
    <div class="status-pill" data-testid="tracker-pill">
      <span class="dot" style={{ background: statusColor(status) }} />
      <span class="status-text truncate" title={text}>
        {text}
      </span>
      <PauseButton class="pill-btn" paused={props.state.paused} size={13} />
    </div>
  );
}

function useTracker(): TrackerState | null {
  const [tracker, setTracker] = useState<TrackerState | null>(null);
  useEffect(() => {
    let pushed = false;
    // A pushed state is newer than the answer to an earlier question.
    trackerState().then(
      (s) => pushed || setTracker(s),
      () => undefined,
    );
    return onTrackerState((s) => {
      pushed = true;
      setTracker(s);
    });
  }, []);
  return tracker;
}

function Dashboard(props: { onAnalytics: () => void; onSettings: () => void }) {
  const [day, setDay] = useState(() => startOfDay(new Date()));
  const [summary, setSummary] = useState<DaySummary | null>(null);
  const [week, setWeek] = useState<number[]>([]);
  const [icons, setIcons] = useState<Record<string, string>>({});
  const [error, setError] = useState<string | null>(null);
  const tracker = useTracker();

  const viewed = useRef(day.getTime());
  viewed.current = day.getTime();
  const knownIcons = useRef(icons);
  knownIcons.current = icons;

  const load = useCallback(async () => {
    const target = new Date(viewed.current);
    const [from, to] = dayBounds(target);
    try {
      const [s, w] = await Promise.all([daySummary(from, to), rangeTotals(rangeBounds(target, 7))]);
      // An answer for a day the user has already left would show the wrong day.
      if (viewed.current !== target.getTime()) return;
      setSummary(s);
      setWeek(w);
      setError(null);
      if (s.apps.some((a) => !(String(a.appId) in knownIcons.current))) {
        appIcons().then(setIcons, () => undefined);
      }
    } catch (e) {
      if (viewed.current === target.getTime()) setError(errorText(e));
    }
  }, []);

  useEffect(() => {
    void load();
  }, [day, load]);

  const now = new Date();
  const isToday = sameDay(day, now);
  useEffect(() => {
    if (!isToday) return undefined;
    const visible = () => document.visibilityState === "visible";
    const timer = setInterval(() => visible() && void load(), 30000);
    const onVisibility = () => visible() && void load();
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      clearInterval(timer);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [isToday, load]);

  const pickDay = (e: Event) => {
    const input = e.currentTarget as HTMLInputElement;
    const date = parseDateInput(input.value);
    if (!date) return;
    if (date.getTime() > startOfDay(new Date()).getTime()) {
      input.value = toDateInput(day);
      return;
    }
    setDay(date);
  };

  return (
    <div class="page">
      <main class="column">
        <header class="header">
          <div class="brand-mark">
            <Clock size={16} />
          </div>
          <h1>Hourloom</h1>
          <div class="push" />
          <IconButton label="Previous day" icon={ChevronLeft} onClick={() => setDay(addDays(day, -1))} />
          <input
            type="date"
            class="date-field"
            aria-label="Pick a day"
            value={toDateInput(day)}
            max={toDateInput(now)}
            onChange={pickDay}
          />
          <IconButton label="Next day" icon={ChevronRight} disabled={isToday} onClick={() => setDay(addDays(day, 1))} />
          {!isToday && (
            <button type="button" class="text-btn" onClick={() => setDay(startOfDay(new Date()))}>
              Today
            </button>
          )}
          {tracker && <TrackerPill state={tracker} />}
          <IconButton label="Analytics" icon={ChartColumn} onClick={props.onAnalytics} />
          <IconButton label="Settings" icon={SettingsIcon} onClick={props.onSettings} />
        </header>
        <h2 class="title">{dayLabel(day, now)}</h2>
        <ErrorNotice error={error} />
        {summary === null ? (
          <div class="muted">Loading…</div>
        ) : summary.totalSeconds === 0 ? (
          <EmptyDay isToday={isToday} paused={tracker?.paused === true} />
        ) : (
          <DayBody summary={summary} week={week} day={day} icons={icons} onPickDay={setDay} />
        )}
      </main>
    </div>
  );
}

function EmptyDay(props: { isToday: boolean; paused: boolean }) {
  const sentence = !props.isToday
    ? "No activity was recorded on this day."
    : props.paused
      ? "Tracking is paused. Resume it to keep recording today."
      : "Nothing yet today. Keep working and your apps will appear here.";
  return (
    <div class="empty">
      <Clock size={28} />
      <div>{sentence}</div>
    </div>
  );
}

function DayBody(props: {
  summary: DaySummary;
  week: number[];
  day: Date;
  icons: Record<string, string>;
  onPickDay: (d: Date) => void;
}) {
  const { summary } = props;
  return (
    <>
      <div class="stats">
        <StatCard label="Active time" icon={Clock} value={formatDuration(summary.totalSeconds)} />
        <StatCard label="Apps used" icon={LayoutGrid} value={String(summary.apps.length)} />
        <StatCard label="App switches" icon={Repeat} value={String(summary.switches)} />
        <StatCard
          label="Longest session"
          icon={Timer}
          value={summary.longest ? formatDuration(summary.longest.seconds) : "—"}
          sub={summary.longest?.name}
        />
      </div>
      <Timeline summary={summary} />
      <div class="split">
        <AppList summary={summary} icons={props.icons} />
        <div class="split-side">
          <HourBars hourly={summary.hourly} />
          <Week totals={props.week} day={props.day} onPick={props.onPickDay} />
        </div>
      </div>
    </>
  );
}

function Timeline(props: { summary: DaySummary }) {
  const { from, to, timeline, apps, hourly } = props.summary;
  const [hovered, setHovered] = useState<number | null>(null);
  const names = useMemo(() => new Map(apps.map((a) => [a.appId, a.name])), [apps]);
  const span = Math.max(1, to - from);
  const p = (t: number) => ((t - from) / span) * 100;
  const entry = hovered === null ? undefined : timeline[hovered];
  const marks = [0, 6, 12, 18, hourly.length];

  return (
    <Card title="Timeline">
      <div
        class={`track ${entry ? "hovering" : ""}`}
        data-testid="timeline"
        onMouseLeave={() => setHovered(null)}
      >
        {timeline.map((t, i) => (
          <div
            key={`${t.start}-${i}`}
            class={`segment ${i === hovered ? "hot" : ""}`}
            style={{
              left: `${p(t.start)}%`,
              width: `max(1px, ${p(t.end) - p(t.start)}%)`,
              background: colorFor(t.appId),
            }}
            onMouseEnter={() => setHovered(i)}
          />
        ))}
      </div>
      <div class="axis num">
        {marks.map((h, i) => (
          <span key={i}>{pad2(h)}:00</span>
        ))}
      </div>
      <div class="caption truncate" data-testid="timeline-caption">
        {entry ? (
          <>
            <strong>{names.get(entry.appId) ?? "Unknown"}</strong>
            {` · ${formatClock(entry.start)}–${formatClock(entry.end)} · ${formatDuration((entry.end - entry.start) / 1000)}`}
          </>
        ) : (
          "Hover the timeline to see sessions."
        )}
      </div>
    </Card>
  );
}

function AppIcon(props: { appId: number; name: string; icon: string | undefined }) {
  if (props.icon) return <img class="app-icon" src={`data:image/png;base64,${props.icon}`} alt="" />;
  return (
    <span class="app-icon app-glyph" style={{ background: colorFor(props.appId) }}>
      {props.name.charAt(0).toUpperCase()}
    </span>
  );
}

function AppList(props: { summary: DaySummary; icons: Record<string, string> }) {
  const { apps, totalSeconds } = props.summary;
  const top = Math.max(1, apps[0]?.seconds ?? 0);
  return (
    <Card title="Applications">
      <div class="app-rows" data-testid="app-rows">
        {apps.map((a) => (
          <div class="app-row" key={a.appId}>
            <AppIcon appId={a.appId} name={a.name} icon={props.icons[String(a.appId)]} />
            <div class="app-head">
              <span class="truncate">{a.name}</span>
              <span class="muted num">{formatDuration(a.seconds)}</span>
            </div>
            <div class="bar-track">
              <div class="bar-fill" style={{ width: `${(a.seconds / top) * 100}%`, background: colorFor(a.appId) }} />
            </div>
            <div class="app-meta truncate">
              {`${a.category} · ${a.sessions} session${a.sessions === 1 ? "" : "s"} · ${Math.round(
                (a.seconds / Math.max(1, totalSeconds)) * 100,
              )}%`}
            </div>
          </div>
        ))}
      </div>
    </Card>
  );
}

function HourBars(props: { hourly: number[] }) {
  const max = Math.max(1, ...props.hourly);
  return (
    <Card title="By hour">
      <div class="hour-bars" data-testid="hour-bars">
        {props.hourly.map((v, h) => (
          <div
            key={h}
            class="hour-bar"
            title={`${pad2(h)}:00 · ${formatDuration(v)}`}
            style={{ height: `${Math.max(2, (v / max) * 100)}%`, opacity: v === 0 ? 0.15 : 1 }}
          />
        ))}
      </div>
    </Card>
  );
}

function Week(props: { totals: number[]; day: Date; onPick: (d: Date) => void }) {
  const dates = rangeBounds(props.day, 7)
    .slice(0, 7)
    .map((ms) => new Date(ms));
  const max = Math.max(1, ...props.totals);
  return (
    <Card title="Last 7 days">
      <div class="week" data-testid="week">
        {dates.map((d, i) => {
          const total = props.totals[i] ?? 0;
          return (
            <button
              type="button"
              key={d.getTime()}
              class="week-day"
              title={`${d.toLocaleDateString(undefined, { dateStyle: "short" })} · ${formatDuration(total)}`}
              onClick={() => props.onPick(d)}
            >
              <div class="week-bar-area">
                <div
                  class={`week-bar ${i === 6 ? "current" : ""}`}
                  style={{ height: `${Math.max(3, (total / max) * 100)}%` }}
                />
              </div>
              <span class="week-label">{d.toLocaleDateString(undefined, { weekday: "narrow" })}</span>
            </button>
          );
        })}
      </div>
    </Card>
  );
}
