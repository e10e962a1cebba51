import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { ChartColumn, ChevronLeft, ChevronRight, Clock, LayoutGrid, Repeat, Settings as SettingsIcon, Timer } from "lucide-preact";
import {
  appIcons,
  appInfo,
  daySummary,
  errorText,
  onAwayQuestion,
  onProjectsChanged,
  rangeTotals,
  type DaySummary,
  type TimelineEntry,
  type TrackerState,
} from "./api";
import {
  Card,
  DataTable,
  ErrorNotice,
  IconButton,
  PauseButton,
  StatCard,
  useFocusKeeper,
  useViewHeading,
  type FocusFinder,
} from "./components";
import {
  addDays,
  colorFor,
  dayBounds,
  dayLabel,
  formatClock,
  formatDuration,
  localDate,
  longDate,
  parseDateInput,
  rangeBounds,
  sameDay,
  startOfDay,
  statusColor,
  toDateInput,
} from "./format";
import { ComputersSwitch, useComputers } from "./computers";
import { pillText } from "./status";
import { useToday } from "./useToday";
import { AwayQuestions, ProjectsCard } from "./DayProjects";
import { dayField, restoredDay, useKeptScroll, viewState } from "./viewState";
import { useTrackerState } from "./useTrackerState";
import { Timeline, type Lane, type LaneEntry } from "./TimelineLanes";
import { AssignChooser, loadDayProjects, projectLanes, projectTables, type DayProjects } from "./TimelineProjects";

const pad2 = (n: number) => String(n).padStart(2, "0");

const TYPING_PAUSE_MS = 1000;
// The earliest day a date field can hold.
const FIRST_DAY = localDate(1, 0, 1);

// What was loaded, with the day it belongs to: numbers are shown only under
// their own day's heading.
// `at` counts the loads, so what hangs off the day refreshes with it.
type Loaded = { day: number; summary: DaySummary; week: number[]; projects: DayProjects; at: number };

function TrackerPill(props: { state: TrackerState; onError: (text: string) => void }) {
  const status = props.state.status ?? "unknown";
  const text = pillText(props.state);
  return (
    <div class="status-pill" data-testid="tracker-pill">
      <span class="dot" style={{ background: statusColor(status) }} />
      <span class="status-text truncate" title={text}>
        {text}
      </span>
      <PauseButton class="pill-btn" paused={props.state.paused} size={13} onError={props.onError} />
    </div>
  );
}

// A day picked in the week strip becomes its last bar once the day has loaded.
const findInDashboard: FocusFinder = (lost, root) => {
  if (!lost.classList.contains("week-day")) return null;
  if (root.querySelector(".day-body.stale")) return "wait";
  return root.querySelector<HTMLElement>(".week-day[aria-current=date]");
};

export function Dashboard(props: { onAnalytics: () => void; onSettings: () => void }) {
  const heading = useViewHeading("Dashboard");
  const page = useRef<HTMLDivElement>(null);
  useKeptScroll("dashboard", page);
  useFocusKeeper(page, heading, findInDashboard);
  const [day, setDay] = useState(() =>
    restoredDay(viewState().kept("dashboard", "day"), startOfDay(new Date()), FIRST_DAY),
  );
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [icons, setIcons] = useState<Record<string, string>>({});
  const [error, setError] = useState<string | null>(null);
  const [pauseError, setPauseError] = useState<string | null>(null);
  const tracker = useTrackerState();
  const today = useToday();

  // Left open overnight, a dashboard showing today moves on with the date; one
  // showing a chosen day stays on it.
  const lastToday = useRef(today);
  useEffect(() => {
    const before = lastToday.current;
    lastToday.current = today;
    setDay((d) => (d.getTime() === before.getTime() ? today : d));
  }, [today]);
  useEffect(() => viewState().set("dashboard", { day: dayField(day, today) }), [day, today]);
  const { others, devices, setDevices, computers } = useComputers();
  const chosenDevices = useRef(devices);
  chosenDevices.current = devices;

  const viewed = useRef(day.getTime());
  viewed.current = day.getTime();
  const knownIcons = useRef(icons);
  knownIcons.current = icons;
  // A refresh answers the whole day again, mostly as before (the window shown
  // again, a paused tracker, today's older hours): an answer equal to the
  // last one keeps that one's object, so the parts drawn from it are not
  // drawn anew, and a refresh with nothing changed draws nothing.
  const lastAnswers = useRef(new Map<string, { text: string; value: unknown }>());
  const steady = useCallback(<T,>(name: string, value: T): T => {
    const text = JSON.stringify(value);
    const before = lastAnswers.current.get(name);
    if (before?.text === text) return before.value as T;
    lastAnswers.current.set(name, { text, value });
    return value;
  }, []);
  // Applications whose icons were asked for: the host looks each up once, so
  // one without an icon is not asked about again.
  const askedIcons = useRef(new Set<number>());

  // A state report after a failed pause says what the tracker does now.
  useEffect(() => setPauseError(null), [tracker]);

  const load = useCallback(async () => {
    const target = new Date(viewed.current);
    const [from, to] = dayBounds(target);
    try {
      const whose = chosenDevices.current;
      const [s, w, p] = await Promise.all([
        daySummary(from, to, whose),
        rangeTotals(rangeBounds(target, 7), whose),
        loadDayProjects(from, to),
      ]);
      // An answer for a day the user has already left would show the wrong day.
      if (viewed.current !== target.getTime()) return;
      setError(null);
      const summary = steady("summary", s);
      const week = steady("week", w);
      const parts = {
        projects: steady("projects", p.projects),
        stretches: steady("stretches", p.stretches),
        gaps: steady("gaps", p.gaps),
        entries: steady("entries", p.entries),
      };
      setLoaded((before) => {
        const kept = before?.projects;
        const projects =
          kept && (Object.keys(parts) as (keyof DayProjects)[]).every((k) => kept[k] === parts[k]) ? kept : parts;
        if (before?.day === target.getTime() && before.summary === summary && before.week === week && before.projects === projects)
          return before;
        return { day: target.getTime(), summary, week, projects, at: (before?.at ?? 0) + 1 };
      });
      const unasked = s.apps.filter((a) => !(String(a.appId) in knownIcons.current) && !askedIcons.current.has(a.appId));
      if (unasked.length > 0) {
        unasked.forEach((a) => askedIcons.current.add(a.appId));
        appIcons().then(
          (answer) => setIcons((known) => steady("icons", answer) === known ? known : answer),
          () => unasked.forEach((a) => askedIcons.current.delete(a.appId)),
        );
      }
    } catch (e) {
      if (viewed.current === target.getTime()) setError(errorText(e));
    }
  }, [steady]);

  useEffect(() => {
    void load();
  }, [day, devices, load]);
  // Time given to a project from the tray, or a stretch away answered in the widget.
  useEffect(() => {
    const offs = [onProjectsChanged(() => void load()), onAwayQuestion(() => void load())];
    return () => offs.forEach((off) => off());
  }, [load]);

  const isToday = sameDay(day, today);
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

  // The field may hold anything while the user types; a value that names no
  // day we can show is put back to the viewed day. It is left uncontrolled: a
  // half-typed date reads as "" and a redraw (the tracker's state, a reload of
  // today) would otherwise put the viewed day back under the user's fingers.
  const field = useRef<HTMLInputElement>(null);
  const showViewedDay = () => {
    if (field.current) field.current.value = toDateInput(day);
  };
  useEffect(showViewedDay, [day]);
  const pickDay = (value: string) => {
    const date = parseDateInput(value);
    if (!date) return;
    if (date.getTime() > startOfDay(new Date()).getTime()) {
      showViewedDay();
      return;
    }
    if (date.getTime() !== viewed.current) setDay(date);
  };
  // Typing a year passes through years 2, 20 and 202, each a valid date: a
  // typed day is loaded on Enter, on leaving the field or once typing pauses;
  // a day chosen in the calendar at once.
  const typing = useRef(false);
  const pause = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(pause.current), []);
  const commit = () => {
    clearTimeout(pause.current);
    typing.current = false;
    if (field.current) pickDay(field.current.value);
  };
  const onFieldInput = () => {
    clearTimeout(pause.current);
    if (typing.current) pause.current = setTimeout(commit, TYPING_PAUSE_MS);
    else commit();
  };
  const onFieldKey = (e: KeyboardEvent) => {
    if (e.key === "Enter") commit();
    else if (e.key !== "Tab" && e.key !== "Escape") typing.current = true;
  };
  const onFieldBlur = () => {
    commit();
    showViewedDay();
  };
  const atFirstDay = day.getTime() <= FIRST_DAY.getTime();

  // While another day loads, the previous day's numbers stay in place, dimmed
  // and hidden from screen readers, so the page does not jump; beside a
  // failure to load the viewed day they go.
  const own = loaded !== null && loaded.day === day.getTime();
  const shown = own || error === null ? loaded : null;
  const shownDay = shown ? new Date(shown.day) : day;

  return (
    <div class="page" ref={page}>
      <main class="column">
        <header class="header">
          <div class="brand-mark">
            <Clock size={16} />
          </div>
          <h1>Hourloom</h1>
          <div class="push" />
          <IconButton
            label="Previous day"
            icon={ChevronLeft}
            disabled={atFirstDay}
            onClick={() => !atFirstDay && setDay(addDays(day, -1))}
          />
          <input
            ref={field}
            type="date"
            class="date-field"
            aria-label="Pick a day"
            min={toDateInput(FIRST_DAY)}
            max={toDateInput(today)}
            onInput={onFieldInput}
            onKeyDown={onFieldKey}
            onBlur={onFieldBlur}
          />
          <IconButton label="Next day" icon={ChevronRight} disabled={isToday} onClick={() => setDay(addDays(day, 1))} />
          {!isToday && (
            <button type="button" class="text-btn" onClick={() => setDay(startOfDay(new Date()))}>
              Today
            </button>
          )}
          {tracker && <TrackerPill state={tracker} onError={setPauseError} />}
          <IconButton label="Analytics" icon={ChartColumn} onClick={props.onAnalytics} />
          <IconButton label="Settings" icon={SettingsIcon} onClick={props.onSettings} />
        </header>
        {/* The switch sits by the day it changes, so the header keeps one row. */}
        <div class="title-row">
          <h2 class="title" ref={heading} tabIndex={-1} data-testid="day-title">
            {dayLabel(day, today)}
          </h2>
          <ComputersSwitch others={others} devices={devices} onChoose={setDevices} />
        </div>
        <NoWayInNotice />
        <ErrorNotice error={pauseError} prefix="Error: " />
        <ErrorNotice error={error} onRetry={load} />
        <AwayQuestions day={day} onAnswered={() => void load()} />
        {shown === null ? (
          error === null && <div class="muted">Loading…</div>
        ) : (
          <div class={`day-body ${own ? "" : "stale"}`} aria-hidden={!own} inert={!own} data-testid="day-body">
            {shown.summary.totalSeconds === 0 ? (
              <>
                <EmptyDay isToday={sameDay(shownDay, today)} paused={tracker?.paused === true} />
                {/* The gaps are what explain an empty day: they stay in view. */}
                {(shown.projects.gaps.length > 0 || shown.projects.entries.length > 0) && (
                  <DayTimeline
                    summary={shown.summary}
                    computers={computers}
                    projects={shown.projects}
                    onChanged={load}
                  />
                )}
              </>
            ) : (
              <DayBody
                summary={shown.summary}
                week={shown.week}
                day={shownDay}
                icons={icons}
                computers={computers}
                projects={shown.projects}
                onChanged={load}
                onPickDay={setDay}
              />
            )}
            <ProjectsCard day={shownDay} isToday={sameDay(shownDay, today)} refresh={shown.at} devices={devices} />
          </div>
        )}
      </main>
    </div>
  );
}

// Some desktops do not say which application is in front; the host then
// records nothing rather than a wrong application, and the user should know why.
function NoWayInNotice() {
  const [remedy, setRemedy] = useState<string | null>(null);
  useEffect(() => {
    appInfo().then(
      (info) => info.foregroundProbe?.name === "none" && setRemedy(info.foregroundProbe.remedy ?? ""),
      () => undefined,
    );
  }, []);
  if (remedy === null) return null;
  return (
    <div class="notice" role="status" data-testid="no-way-in">
      <span>
        This desktop cannot tell Hourloom which application is in front, so nothing is being recorded. {remedy}
      </span>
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
  computers: readonly string[];
  projects: DayProjects;
  onChanged: () => Promise<void>;
  onPickDay: (d: Date) => void;
}) {
  const { summary, computers, projects, onChanged, icons, week, onPickDay } = props;
  // The busy parts are drawn again only when what they show changed, not on
  // every refresh of the day.
  const timeline = useMemo(
    () => <DayTimeline summary={summary} computers={computers} projects={projects} onChanged={onChanged} />,
    [summary, computers, projects, onChanged],
  );
  const apps = useMemo(() => <AppList summary={summary} icons={icons} />, [summary, icons]);
  const dayStart = props.day.getTime();
  const side = useMemo(
    () => (
      <div class="split-side">
        <HourBars hourly={summary.hourly} />
        <Week totals={week} day={new Date(dayStart)} onPick={onPickDay} />
      </div>
    ),
    [summary, week, dayStart, onPickDay],
  );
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
      {timeline}
      <div class="split">
        {apps}
        {side}
      </div>
    </>
  );
}

function sessionText(entry: { start: number; end: number }): string {
  return `${formatClock(entry.start)}–${formatClock(entry.end)} · ${formatDuration((entry.end - entry.start) / 1000)}`;
}

/**
 * The day's sessions as lanes: one, or under "All computers" one per computer,
 * this computer's first and then the others in the order they are listed.
 */
export function sessionLanes(summary: DaySummary, computers: readonly string[]): Lane[] {
  const names = new Map(summary.apps.map((a) => [a.appId, a.name]));
  const several = summary.timeline.some((t) => t.computer !== undefined);
  const entry = (t: TimelineEntry): LaneEntry => ({
    start: t.start,
    end: t.end,
    color: colorFor(t.appId),
    title: names.get(t.appId) ?? "Unknown",
    detail: sessionText(t),
    ...(several && t.computer !== undefined ? { where: t.computer } : {}),
  });
  if (!several) return [{ key: "sessions", label: "Sessions", entries: summary.timeline.map(entry) }];
  const order = [...computers];
  for (const t of summary.timeline) if (t.computer !== undefined && !order.includes(t.computer)) order.push(t.computer);
  return order.map((name) => ({
    key: `computer:${name}`,
    label: `Sessions on ${name}`,
    short: name,
    entries: summary.timeline.filter((t) => t.computer === name).map(entry),
  }));
}

function DayTimeline(props: {
  summary: DaySummary;
  computers: readonly string[];
  projects: DayProjects;
  onChanged: () => Promise<void>;
}) {
  const { summary } = props;
  const sessions = useMemo(() => sessionLanes(summary, props.computers), [summary, props.computers]);
  const others = sessions.length > 1;
  const extra = useMemo(
    () => projectLanes(props.projects, others ? props.computers[0] : undefined),
    [props.projects, others, props.computers],
  );
  const [said, setSaid] = useState("");
  // Alone, a computer's sessions get the full height; beside a band they stay tall.
  const lanes = others ? [...sessions, ...extra] : [{ ...sessions[0]!, size: "tall" as const }, ...extra];
  // The table lists the sessions lane by lane, in the order the track draws them.
  const sessionTable = useMemo(
    () => ({
      caption: "Sessions of the day",
      head: others
        ? ["Application", "Computer", "Start", "End", "Duration"]
        : ["Application", "Start", "End", "Duration"],
      rows: sessions
        .flatMap((l) => l.entries)
        .map((e) => [
          e.title,
          ...(others ? [e.where ?? ""] : []),
          formatClock(e.start),
          formatClock(e.end),
          formatDuration((e.end - e.start) / 1000),
        ]),
    }),
    [sessions, others],
  );
  const extraTables = useMemo(() => projectTables(extra), [extra]);
  return (
    <Timeline
      from={summary.from}
      to={summary.to}
      hours={summary.hourly.length}
      lanes={lanes}
      tables={[sessionTable, ...extraTables]}
      chooser={(selected, close) => (
        <AssignChooser
          selected={selected}
          projects={props.projects.projects}
          others={others}
          close={close}
          onAssigned={(text) => {
            setSaid(text);
            void props.onChanged();
          }}
        />
      )}
      footer={
        <div class="assign-said" role="status" data-testid="assign-said">
          {said}
        </div>
      }
    />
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
              <span class="truncate" title={a.name}>
                {a.name}
              </span>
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
      <DataTable
        caption="Time by hour"
        head={["Hour", "Time"]}
        rows={props.hourly.map((v, h) => [`${pad2(h)}:00`, formatDuration(v)])}
      />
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
              aria-label={`${longDate(d)}: ${formatDuration(total)}`}
              aria-current={i === 6 ? "date" : undefined}
              onClick={() => props.onPick(d)}
            >
              <div class="week-bar-area">
                <div
                  class={`week-bar ${i === 6 ? "current" : ""}`}
                  style={{ height: `${Math.max(3, (total / max) * 100)}%` }}
                />
              </div>
              <span class="week-label" aria-hidden="true">{d.toLocaleDateString(undefined, { weekday: "narrow" })}</span>
            </button>
          );
        })}
      </div>
    </Card>
  );
}
