import { useState } from "preact/hooks";
import {
  assignProject,
  awayEntries,
  awayGaps,
  errorText,
  listProjects,
  projectTimeline,
  type AwayEntry,
  type AwayGap,
  type Project,
  type ProjectStretch,
} from "./api";
import { formatClock, formatDuration } from "./format";
import type { Span } from "./timeline";
import type { Lane, LaneEntry, LaneTable } from "./TimelineLanes";

/** What the timeline shows of projects and time away on this computer's day. */
export interface DayProjects {
  projects: Project[];
  stretches: ProjectStretch[];
  gaps: AwayGap[];
  entries: AwayEntry[];
}

export async function loadDayProjects(from: number, to: number): Promise<DayProjects> {
  const [projects, stretches, gaps, entries] = await Promise.all([
    listProjects(),
    projectTimeline(from, to),
    awayGaps(from, to),
    awayEntries(from, to),
  ]);
  return { projects, stretches, gaps, entries };
}

const GAP_TITLES: Record<AwayGap["reason"], string> = {
  away: "Away",
  locked: "Locked",
  asleep: "Asleep",
  paused: "Paused",
  off: "Tracking off",
  not_running: "Not running",
};

export function spanText(s: Span): string {
  return `${formatClock(s.start)}–${formatClock(s.end)} · ${formatDuration((s.end - s.start) / 1000)}`;
}

const covers = (outer: Span, inner: Span) => outer.start <= inner.start && outer.end >= inner.end;

/**
 * The Projects band and the Away row beneath the sessions: the band once there
 * is a project to give time to, the row once a stretch was not counted. An
 * answered stretch replaces the gap it explains. `where` names this computer
 * when other computers' sessions share the track, as only its own time has
 * projects here.
 */
export function projectLanes(data: DayProjects, where?: string): Lane[] {
  const byId = new Map(data.projects.map((p) => [p.id, p]));
  const on = where ? ` on ${where}` : "";
  const lanes: Lane[] = [];
  if (data.projects.length > 0 || data.stretches.length > 0) {
    lanes.push({
      key: "projects",
      label: `Projects${on}`,
      short: "Projects",
      size: "thin",
      entries: data.stretches.map((s) => {
        const project = byId.get(s.projectId);
        return {
          start: s.start,
          end: s.end,
          color: project?.color ?? "var(--text-muted)",
          title: project?.name ?? "Deleted project",
          detail: spanText(s),
        };
      }),
    });
  }
  const gaps = data.gaps.filter((g) => !data.entries.some((e) => covers(e, g)));
  if (gaps.length > 0 || data.entries.length > 0) {
    const gapEntries = gaps.map(
      (g): LaneEntry => ({ start: g.start, end: g.end, color: "", title: GAP_TITLES[g.reason] ?? "Not counted", detail: spanText(g), look: "gap" }),
    );
    const answered = data.entries.map((e): LaneEntry => {
      const project = e.projectId === null ? undefined : byId.get(e.projectId);
      return {
        start: e.start,
        end: e.end,
        color: project?.color ?? "var(--text-muted)",
        title: e.label,
        detail: spanText(e),
        ...(project ? { where: project.name } : {}),
        look: "answered",
      };
    });
    lanes.push({
      key: "away",
      label: `Time away${on}`,
      short: "Away",
      entries: [...gapEntries, ...answered].sort((a, b) => a.start - b.start),
    });
  }
  return lanes;
}

const clockRange = (s: Span) => `${formatClock(s.start)}–${formatClock(s.end)}`;

/** The screen reader's tables of the band and the row, in the order drawn. */
export function projectTables(lanes: Lane[]): LaneTable[] {
  const rows = (key: string) => lanes.find((l) => l.key === key)?.entries ?? [];
  const row = (e: LaneEntry) => [e.title, formatClock(e.start), formatClock(e.end), formatDuration((e.end - e.start) / 1000)];
  const tables: LaneTable[] = [];
  if (lanes.some((l) => l.key === "projects")) {
    tables.push({ caption: "Projects of the day", head: ["Project", "Start", "End", "Duration"], rows: rows("projects").map(row) });
  }
  if (lanes.some((l) => l.key === "away")) {
    tables.push({
      caption: "Time away",
      head: ["What", "Start", "End", "Duration", "Project"],
      rows: rows("away").map((e) => [...row(e), e.where ?? ""]),
    });
  }
  return tables;
}

/**
 * What to do with a selected stretch: give it to a project or to none. Only
 * this computer's sessions change; the host splits those crossing the edges.
 */
export function AssignChooser(props: {
  selected: Span;
  projects: Project[];
  /** Other computers' sessions are on the track too. */
  others: boolean;
  onAssigned: (text: string) => void;
  close: (refocus: boolean) => void;
}) {
  const { selected } = props;
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const give = (project: Project | null) => {
    if (busy) return;
    setBusy(true);
    assignProject(selected.start, selected.end, project?.id ?? null).then(
      (r) => {
        setBusy(false);
        const amount = formatDuration(r.changedSeconds);
        props.onAssigned(project ? `Gave ${amount} to ${project.name}` : `Took ${amount} out of its project`);
        props.close(true);
      },
      (e: unknown) => {
        setBusy(false);
        setError(errorText(e));
      },
    );
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    e.stopPropagation();
    props.close(true);
  };
  return (
    <div class="assign" role="group" aria-label={`Give ${clockRange(selected)} to a project`} data-testid="assign" onKeyDown={onKeyDown}>
      <div class="assign-what">
        <strong>Selected</strong> {spanText(selected)}
        {props.others ? " · only this computer's time changes" : ""}
      </div>
      <div class="assign-choices">
        {props.projects
          .filter((p) => !p.archived)
          .map((p) => (
            <button key={p.id} type="button" class="secondary-btn assign-project" disabled={busy} onClick={() => give(p)}>
              <span class="swatch" style={{ background: p.color }} aria-hidden="true" />
              {p.name}
            </button>
          ))}
        <button type="button" class="secondary-btn" disabled={busy} onClick={() => give(null)}>
          No project
        </button>
        <button type="button" class="text-btn" onClick={() => props.close(true)}>
          Cancel
        </button>
      </div>
      {error && (
        <div class="assign-error" role="alert">
          Error: {error}
        </div>
      )}
    </div>
  );
}
