import { useEffect, useState } from "preact/hooks";
import {
  answerAway,
  awayEntries,
  currentProject,
  dismissAway,
  errorText,
  listProjects,
  onAwayQuestion,
  onProjectsChanged,
  projectApplications,
  projectTimeline,
  projectTotals,
  setCurrentProject,
  unansweredAway,
  type AwayGap,
  type Devices,
  type Project,
  type ProjectTotal,
} from "./api";
import { Card } from "./components";
import { dayBounds, formatClock, formatDuration } from "./format";

const AWAY_LABELS = ["Meeting", "Call", "Break"];

export function useProjects(): Project[] {
  const [projects, setProjects] = useState<Project[]>([]);
  useEffect(() => {
    const load = () => void listProjects().then(setProjects, () => undefined);
    load();
    return onProjectsChanged(load);
  }, []);
  return projects;
}

/** "You were away 10:05–10:47. What were you doing?" for each stretch of the day not yet answered. */
export function AwayQuestions(props: { day: Date; onAnswered: () => void }) {
  const [gaps, setGaps] = useState<AwayGap[]>([]);
  const [error, setError] = useState<string | null>(null);
  const dayStart = props.day.getTime();
  useEffect(() => {
    const [from, to] = dayBounds(new Date(dayStart));
    const load = () => void unansweredAway(from, to).then(setGaps, () => setGaps([]));
    load();
    return onAwayQuestion(load);
  }, [dayStart]);

  const projects = useAnswerProjects(useProjects(), gaps.length > 0);
  const settle = (action: Promise<unknown>) =>
    action.then(
      () => {
        setError(null);
        props.onAnswered();
      },
      (e: unknown) => setError(errorText(e)),
    );
  if (gaps.length === 0) return null;
  return (
    <Card title="Time away" class="away-card">
      {error && <div role="alert">Error: {error}</div>}
      {gaps.map((gap) => (
        <AwayQuestion
          key={gap.id}
          gap={gap}
          projects={projects}
          onAnswer={(label, projectId) => settle(answerAway(gap.start, gap.end, label, projectId))}
          onDismiss={() => settle(dismissAway(gap.id))}
        />
      ))}
    </Card>
  );
}

/** A stretch of time given to a project (or to none), as far as its last moment. */
export interface ProjectUse {
  projectId: number | null;
  end: number;
}

/**
 * The projects offered as answers: the three not archived that were given
 * time latest; those not used lately follow in the list's order.
 */
export function answerProjects(projects: Project[], uses: ProjectUse[] = []): Project[] {
  const last = new Map<number, number>();
  for (const u of uses) {
    if (u.projectId !== null && u.end > (last.get(u.projectId) ?? -Infinity)) last.set(u.projectId, u.end);
  }
  const lastUse = (p: Project) => last.get(p.id) ?? -Infinity;
  // The sort is stable, so projects with equal (or no) use keep the list's order.
  return projects
    .filter((p) => !p.archived)
    .sort((a, b) => (lastUse(a) === lastUse(b) ? 0 : lastUse(b) - lastUse(a)))
    .slice(0, 3);
}

/** How far back the answers look for the projects used lately. */
const RECENT_DAYS = 14;

/**
 * The answers' projects, ordered by the time given to them over the last days
 * and answered away; read only while a question is open, to spare the start.
 */
export function useAnswerProjects(projects: Project[], asking: boolean): Project[] {
  const [uses, setUses] = useState<ProjectUse[]>([]);
  useEffect(() => {
    if (!asking) return undefined;
    let live = true;
    const load = () => {
      const to = Date.now();
      const from = to - RECENT_DAYS * 24 * 3_600_000;
      Promise.all([projectTimeline(from, to), awayEntries(from, to)]).then(
        ([stretches, entries]) => live && setUses([...stretches, ...entries]),
        () => undefined,
      );
    };
    load();
    const off = onAwayQuestion(load);
    return () => {
      live = false;
      off();
    };
  }, [projects, asking]);
  return answerProjects(projects, uses);
}

export function AwayQuestion(props: {
  gap: AwayGap;
  projects: Project[];
  onAnswer: (label: string, projectId: number | null) => void;
  onDismiss: () => void;
}) {
  const { gap } = props;
  const [text, setText] = useState("");
  const question = `You were away ${formatClock(gap.start)}–${formatClock(gap.end)}. What were you doing?`;
  return (
    <form
      class="away-question"
      aria-label={question}
      data-testid="away-question"
      onSubmit={(e) => {
        e.preventDefault();
        if (text.trim() !== "") props.onAnswer(text, null);
      }}
    >
      <p>{question}</p>
      <div class="away-choices">
        {props.projects.map((p) => (
          <button key={p.id} type="button" class="secondary-btn" onClick={() => props.onAnswer(p.name, p.id)}>
            {p.name}
          </button>
        ))}
        {AWAY_LABELS.map((label) => (
          <button key={label} type="button" class="secondary-btn" onClick={() => props.onAnswer(label, null)}>
            {label}
          </button>
        ))}
        <input
          class="text-field"
          aria-label="What you were doing"
          maxLength={100}
          value={text}
          onInput={(e) => setText((e.currentTarget as HTMLInputElement).value)}
        />
        <button type="submit" class="secondary-btn" disabled={text.trim() === ""}>
          Save
        </button>
        <button type="button" class="text-btn" onClick={props.onDismiss}>
          Don't count it
        </button>
      </div>
    </form>
  );
}

/** A drop-down of projects: "No project" first, archived ones only when already chosen. */
export function ProjectSelect(props: {
  label: string;
  projects: Project[];
  value: number | null;
  onChoose: (id: number | null, e: Event) => void;
  small?: boolean;
}) {
  return (
    <select
      class={props.small ? "select small" : "select"}
      aria-label={props.label}
      value={String(props.value ?? "")}
      onChange={(e) => {
        const value = (e.currentTarget as HTMLSelectElement).value;
        props.onChoose(value === "" ? null : Number(value), e);
      }}
    >
      <option value="">No project</option>
      {props.projects
        .filter((p) => !p.archived || p.id === props.value)
        .map((p) => (
          <option key={p.id} value={String(p.id)}>
            {p.name}
          </option>
        ))}
    </select>
  );
}

/** The day's time per project, and (today) the project new time goes to. */
export function ProjectsCard(props: { day: Date; isToday: boolean; refresh: number; devices: Devices }) {
  const [totals, setTotals] = useState<ProjectTotal[] | null>(null);
  const [current, setCurrent] = useState<Project | null>(null);
  const [error, setError] = useState<string | null>(null);
  const projects = useProjects();
  const dayStart = props.day.getTime();
  useEffect(() => {
    const [from, to] = dayBounds(new Date(dayStart));
    const load = () =>
      void projectTotals(from, to, props.devices).then(
        (t) => {
          setTotals(t);
          setError(null);
        },
        (e: unknown) => setError(errorText(e)),
      );
    load();
    void currentProject().then(setCurrent, () => undefined);
    return onProjectsChanged(() => {
      load();
      void currentProject().then(setCurrent, () => undefined);
    });
  }, [dayStart, props.refresh, props.devices]);

  if (projects.length === 0 && !totals?.some((t) => t.projectId !== null)) return null;
  const choose = (id: number | null) => {
    setCurrentProject(id).then(
      () => setCurrent(projects.find((p) => p.id === id) ?? null),
      (e: unknown) => setError(errorText(e)),
    );
  };
  return (
    <Card title="Projects">
      {error && <div role="alert">Error: {error}</div>}
      {props.isToday && (
        <label class="current-project">
          Working on{" "}
          <ProjectSelect label="Current project" projects={projects} value={current?.id ?? null} onChoose={choose} />
        </label>
      )}
      <ul class="project-totals" data-testid="project-totals">
        {totals?.map((t) => (
          <li key={t.projectId ?? "none"}>
            <span class="swatch" style={{ background: t.color || "var(--text-muted)" }} aria-hidden="true" />
            <span class="name">{t.name}</span>
            <span class="value">{formatDuration(t.seconds)}</span>
          </li>
        ))}
      </ul>
    </Card>
  );
}

/**
 * Analytics: the range's time per project, "No project" its own row; a project
 * opens on its applications. Other computers publish project time but not which
 * applications it went to, so over all computers a project does not open.
 */
export function RangeProjects(props: { from: number; to: number; devices: Devices }) {
  const { from, to, devices } = props;
  const [totals, setTotals] = useState<ProjectTotal[] | null>(null);
  const [opened, setOpened] = useState<ProjectTotal | null>(null);
  const [apps, setApps] = useState<{ appId: number; name: string; seconds: number }[] | null>(null);
  useEffect(() => {
    void projectTotals(from, to, devices).then(setTotals, () => setTotals(null));
    setOpened(null);
  }, [from, to, devices]);
  useEffect(() => {
    setApps(null);
    if (opened) void projectApplications(from, to, opened.projectId).then(setApps, () => setApps([]));
  }, [opened, from, to]);
  if (!totals || !totals.some((t) => t.projectId !== null)) return null;
  return (
    <Card title="By project">
      <ul class="project-totals" data-testid="range-projects">
        {totals.map((t) => (
          <li key={t.projectId ?? "none"}>
            <span class="swatch" style={{ background: t.color || "var(--text-muted)" }} aria-hidden="true" />
            {devices === "this" ? (
              <button
                type="button"
                class="text-btn name"
                aria-expanded={opened?.projectId === t.projectId}
                onClick={() => setOpened(opened?.projectId === t.projectId ? null : t)}
              >
                {t.name}
                {t.archived ? " (archived)" : ""}
              </button>
            ) : (
              <span class="name">
                {t.name}
                {t.archived ? " (archived)" : ""}
              </span>
            )}
            <span class="value">{formatDuration(t.seconds)}</span>
          </li>
        ))}
      </ul>
      {opened && (
        <ul class="project-totals project-apps" aria-label={`Applications of ${opened.name}`}>
          {apps?.map((a) => (
            <li key={a.appId}>
              <span class="name">{a.name}</span>
              <span class="value">{formatDuration(a.seconds)}</span>
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}
