import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { ChevronDown, ChevronUp, LayoutDashboard } from "lucide-preact";
import {
  answerAway,
  currentProject,
  daySummary,
  dismissAway,
  errorText,
  getSettings,
  onAwayQuestion,
  onProjectsChanged,
  onTheme,
  onWindowMoved,
  openDashboard,
  saveWidgetPosition,
  setCurrentProject,
  setWidgetExpanded,
  startWindowDrag,
  unansweredAway,
  type AwayGap,
  type DaySummary,
  type Project,
} from "./api";
import { AwayQuestion, ProjectSelect, useAnswerProjects, useProjects } from "./DayProjects";
import { PauseButton } from "./components";
import { applyTheme, colorFor, dayBounds, formatDuration, formatElapsed, statusColor } from "./format";
import { statusWord } from "./status";
import { useToday } from "./useToday";
import { useTrackerState } from "./useTrackerState";

export const POSITION_SAVE_DELAY_MS = 600;
const ignore = () => undefined;

function RoundButton(props: { label: string; onClick: () => void; children: ComponentChildren }) {
  return (
    <button type="button" class="round-btn" title={props.label} aria-label={props.label} onClick={props.onClick}>
      {props.children}
    </button>
  );
}

const LOOK_BACK_MS = 24 * 3_600_000;

/** The stretch asked about most recently: the one the user is likeliest to remember. */
const latestGap = (gaps: AwayGap[]): AwayGap | null =>
  gaps.reduce<AwayGap | null>((latest, g) => (latest === null || g.end > latest.end ? g : latest), null);

/**
 * The stretch away the host is asking about, while it is open: the question
 * arrives as an event, and goes once it is answered here or anywhere else. A
 * widget made while a question was already open (started late, or its page
 * made again) asks for it, as the event was sent before it could listen.
 */
function useAwayQuestion(): [AwayGap | null, () => void] {
  const [question, setQuestion] = useState<AwayGap | null>(null);
  const asked = useRef<AwayGap | null>(null);
  asked.current = question;
  useEffect(() => {
    let live = true;
    // The last day rather than today: coming back just after midnight, the
    // stretch that is still open began yesterday.
    const to = Date.now();
    unansweredAway(to - LOOK_BACK_MS, to).then((gaps) => {
      // An event that came first is newer than this answer.
      if (live && asked.current === null) setQuestion(latestGap(gaps));
    }, ignore);
    const off = onAwayQuestion((payload) => {
      const about = payload ?? asked.current;
      if (!about) return;
      const [from, to] = dayBounds(new Date(about.start));
      // The event names the stretch; answering "Don't count it" needs the recorded gap.
      unansweredAway(from, to).then(
        (gaps) => setQuestion(gaps.find((g) => g.start === about.start && g.end === about.end) ?? null),
        ignore,
      );
    });
    return () => {
      live = false;
      off();
    };
  }, []);
  return [question, () => setQuestion(null)];
}

/** The project new time goes to, kept current as it changes from the tray or the dashboard. */
function useCurrentProject(): [Project | null, (p: Project | null) => void] {
  const [project, setProject] = useState<Project | null>(null);
  useEffect(() => {
    const load = () => void currentProject().then(setProject, ignore);
    load();
    return onProjectsChanged(load);
  }, []);
  return [project, setProject];
}

export function Widget() {
  const tracker = useTrackerState();
  const [pauseError, setPauseError] = useState<string | null>(null);
  const [expanded, setExpanded] = useState(false);
  const [loaded, setLoaded] = useState<DaySummary | null>(null);
  const day = useToday();
  // Past midnight the last load is yesterday's: it is not shown as today.
  const today = loaded !== null && loaded.from === day.getTime() ? loaded : null;
  const [now, setNow] = useState(() => Date.now());
  const toggling = useRef(false);
  const projects = useProjects();
  const [project, setProject] = useCurrentProject();
  const [question, closeQuestion] = useAwayQuestion();
  const recent = useAnswerProjects(projects, question !== null);
  // Opened for a question, the panel closes again once it is answered.
  const openedForQuestion = useRef(false);

  useEffect(() => {
    getSettings().then((s) => applyTheme(s.theme), ignore);
    let pendingSave: ReturnType<typeof setTimeout> | undefined;
    const off = [
      onTheme((theme) => applyTheme(theme)),
      // A drag reports many positions; only where it ends is worth storing.
      onWindowMoved(({ x, y }) => {
        clearTimeout(pendingSave);
        pendingSave = setTimeout(() => void saveWidgetPosition(x, y).catch(ignore), POSITION_SAVE_DELAY_MS);
      }),
    ];
    return () => {
      clearTimeout(pendingSave);
      off.forEach((f) => f());
    };
  }, []);

  useEffect(() => setPauseError(null), [tracker]);

  const consented = tracker?.consented === true;
  const statusKey = consented ? (tracker?.status ?? "unknown") : "off";
  const start = tracker?.sessionStartMs ?? null;
  const ticking = tracker?.status === "active" && start !== null;

  useEffect(() => {
    if (!ticking) return undefined;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [ticking, start]);

  useEffect(() => {
    if (!expanded) return undefined;
    const load = () => {
      const [from, to] = dayBounds(day);
      daySummary(from, to).then(setLoaded, ignore);
    };
    load();
    const timer = setInterval(load, 30000);
    return () => clearInterval(timer);
  }, [expanded, day]);

  // The window must be large before the panel appears, and the panel gone
  // before the window shrinks.
  const toggle = async (open = !expanded) => {
    if (toggling.current || open === expanded) return;
    toggling.current = true;
    openedForQuestion.current = false;
    try {
      if (!open) {
        setExpanded(false);
        await setWidgetExpanded(false).catch(ignore);
      } else {
        // A window that did not grow has no room for the panel: say why it stays closed.
        const grown = await setWidgetExpanded(true).then(
          () => true,
          (e: unknown) => {
            setPauseError(errorText(e));
            return false;
          },
        );
        if (grown) {
          setPauseError(null);
          setExpanded(true);
        }
      }
    } finally {
      toggling.current = false;
    }
  };

  useEffect(() => {
    if (question && !expanded) void toggle(true).then(() => (openedForQuestion.current = true));
    else if (!question && openedForQuestion.current) void toggle(false);
  }, [question]);

  const answered = (action: Promise<unknown>) =>
    action.then(closeQuestion, (e: unknown) => setPauseError(errorText(e)));

  const chooseProject = (id: number | null) => {
    const chosen = projects.find((p) => p.id === id) ?? null;
    setCurrentProject(chosen?.id ?? null).then(() => setProject(chosen), (e: unknown) => setPauseError(errorText(e)));
  };

  const onPointerDown = (e: PointerEvent) => {
    if (e.button !== 0 || (e.target as Element).closest("button, input, select")) return;
    void startWindowDrag().catch(ignore);
  };

  // The pill has room for one line: a failed pause or expand shows there until the next state report.
  const label =
    pauseError !== null ? `Error: ${pauseError}` : ticking ? (tracker?.appName ?? "Tracking") : statusWord(statusKey);
  const paused = tracker?.paused === true;

  return (
    <main class={`widget-box ${expanded ? "expanded" : ""}`} onPointerDown={onPointerDown} data-testid="widget">
      <h1 class="visually-hidden">Hourloom</h1>
      <div class="widget-head">
        <span class="dot" data-testid="widget-dot" style={{ background: statusColor(statusKey) }} />
        <span class="widget-label truncate" title={label} role={pauseError !== null ? "alert" : undefined}>
          {label}
        </span>
        {project && (
          <span class="widget-project truncate" title={`Working on ${project.name}`} data-testid="widget-project">
            <span class="square" style={{ background: project.color }} aria-hidden="true" />
            <span class="visually-hidden">Working on </span>
            {project.name}
          </span>
        )}
        {ticking && start !== null && <span class="widget-time">{formatElapsed((now - start) / 1000)}</span>}
        {consented && <PauseButton class="round-btn" paused={paused} onError={setPauseError} />}
        <RoundButton label={expanded ? "Collapse" : "Expand"} onClick={() => void toggle()}>
          {expanded ? <ChevronUp size={14} /> : <ChevronDown size={14} />}
        </RoundButton>
      </div>
      {expanded && question && (
        <div class="widget-panel widget-question">
          <AwayQuestion
            gap={question}
            projects={recent}
            onAnswer={(label, projectId) => answered(answerAway(question.start, question.end, label, projectId))}
            onDismiss={() => answered(dismissAway(question.id))}
          />
        </div>
      )}
      {expanded && !question && (
        <div class="widget-panel">
          <div class="widget-total">
            <span class="small-muted">Today</span>
            <span class="value">{today ? formatDuration(today.totalSeconds) : "—"}</span>
          </div>
          {today && (
            <div class="widget-apps">
              {today.apps.length === 0 ? (
                <div class="small-muted">Nothing tracked yet today.</div>
              ) : (
                today.apps.slice(0, 3).map((a) => (
                  <div class="widget-app" key={a.appId}>
                    <span class="square" style={{ background: colorFor(a.appId) }} />
                    <span class="name truncate">{a.name}</span>
                    <span class="muted num">{formatDuration(a.seconds)}</span>
                  </div>
                ))
              )}
            </div>
          )}
          {projects.some((p) => !p.archived) && (
            <label class="widget-working small-muted">
              Working on
              <ProjectSelect label="Current project" projects={projects} value={project?.id ?? null} onChoose={chooseProject} small />
            </label>
          )}
          <button type="button" class="open-dashboard" onClick={() => void openDashboard().catch(ignore)}>
            <LayoutDashboard size={13} />
            &nbsp;Open dashboard
          </button>
        </div>
      )}
    </main>
  );
}
