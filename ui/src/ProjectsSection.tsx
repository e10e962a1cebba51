import { useEffect, useState } from "preact/hooks";
import {
  applyProjectRules,
  archiveProject,
  awaySettings,
  createProject,
  deleteProject,
  errorText,
  listProjects,
  onProjectsChanged,
  projectRules,
  recolorProject,
  renameProject,
  setAwayQuestion,
  setCategoryProject,
  type Project,
  type ProjectRules,
} from "./api";
import { addDays, formatDuration, startOfDay } from "./format";
import type { Run } from "./settingsRun";
import { chosen, ConfirmButton, Row, Section } from "./SettingsControls";

const AWAY_OPTIONS = [0, 5, 10, 15, 30, 60];
// A palette that reads on both themes; the colour input allows any other.
const NEXT_COLORS = ["#4f7cff", "#e0663b", "#2fa37a", "#b05bd6", "#d4a021", "#3ba3c9"];

/** Settings › Projects: the projects, and the question asked after time away. */
export function ProjectsSection(props: { run: Run; say: (at: string, text: string) => void; categories: string[] }) {
  const { run } = props;
  const [rules, setRules] = useState<ProjectRules | null>(null);
  const [projects, setProjects] = useState<Project[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [name, setName] = useState("");
  const [awayMinutes, setAwayMinutes] = useState<number | null>(null);

  const load = () =>
    listProjects().then(
      (list) => {
        setProjects(list);
        setError(null);
      },
      (e: unknown) => setError(errorText(e)),
    );
  const loadRules = () => void projectRules().then(setRules, () => setRules(null));
  useEffect(() => {
    void load();
    loadRules();
    awaySettings().then((s) => setAwayMinutes(s.questionMinutes), () => setAwayMinutes(null));
    return onProjectsChanged(() => void load());
  }, []);

  const add = (e: Event) => {
    e.preventDefault();
    const color = NEXT_COLORS[(projects?.length ?? 0) % NEXT_COLORS.length]!;
    run(
      "project-new",
      () => createProject(name, color),
      () => {
        setName("");
        void load();
      },
      `Added ${name.trim()}`,
    );
  };

  return (
    <Section title="Projects">
      <Row label="New project" at="project-new" hint="Time can be given to a project on the dashboard's timeline.">
        <form class="inline-form" onSubmit={add}>
          <input
            class="text-field"
            aria-label="Project name"
            maxLength={100}
            value={name}
            onInput={(e) => setName((e.currentTarget as HTMLInputElement).value)}
          />
          <button class="secondary-btn" type="submit" disabled={name.trim() === ""}>
            Add
          </button>
        </form>
      </Row>
      {error && (
        <div class="row" role="alert">
          Projects could not be read: {error}
        </div>
      )}
      <ul class="project-list" data-testid="project-list" aria-label="Projects">
        {projects?.map((p) => <ProjectRow key={p.id} project={p} run={run} reload={load} />)}
      </ul>
      {projects && projects.length > 0 && (
        <>
          {props.categories.map((category) => {
            const rule = rules?.categories.find((r) => r.category === category)?.projectId ?? null;
            const at = `rule-${category}`;
            return (
              <Row key={category} label={`${category} goes to`} at={at}>
                <select
                  class="select"
                  aria-label={`Project for ${category}`}
                  value={String(rule ?? "")}
                  onChange={(e) => {
                    const value = chosen(e, String(rule ?? ""));
                    run(at, () => setCategoryProject(category, value === "" ? null : Number(value)), loadRules);
                  }}
                >
                  <option value="">No project</option>
                  {projects
                    .filter((p) => !p.archived || p.id === rule)
                    .map((p) => (
                      <option key={p.id} value={String(p.id)}>
                        {p.name}
                      </option>
                    ))}
                </select>
              </Row>
            );
          })}
          <Row
            label="Apply to past sessions"
            at="apply-rules"
            hint="Gives the last 30 days' sessions the project their category goes to. A project chosen for a stretch by hand is replaced."
          >
            <button
              class="secondary-btn"
              type="button"
              onClick={() => {
                const to = Date.now();
                const from = addDays(startOfDay(new Date()), -29).getTime();
                let changed = 0;
                run(
                  "apply-rules",
                  () => applyProjectRules(from, to).then((r) => (changed = r.changedSeconds)),
                  () => props.say("apply-rules", changed === 0 ? "Nothing to change" : `Changed ${formatDuration(changed)}`),
                );
              }}
            >
              Apply
            </button>
          </Row>
        </>
      )}
      <Row
        label="Ask about time away"
        at="away-question"
        hint="On your return from being away or locked at least this long, Hourloom asks what the time was for."
      >
        <select
          class="select"
          aria-label="Ask about time away"
          value={String(awayMinutes ?? 10)}
          disabled={awayMinutes === null}
          onChange={(e) => {
            const minutes = Number(chosen(e, String(awayMinutes ?? 10)));
            run("away-question", () => setAwayQuestion(minutes), () => setAwayMinutes(minutes));
          }}
        >
          {AWAY_OPTIONS.map((m) => (
            <option key={m} value={String(m)}>
              {m === 0 ? "Never" : `After ${m} minutes`}
            </option>
          ))}
        </select>
      </Row>
    </Section>
  );
}

function ProjectRow(props: { project: Project; run: Run; reload: () => Promise<void> }) {
  const { project, run, reload } = props;
  const at = `project-${project.id}`;
  const [name, setName] = useState(project.name);
  useEffect(() => setName(project.name), [project.name]);
  return (
    <li class={`row project-row${project.archived ? " archived" : ""}`} data-testid="project-row">
      <input
        type="color"
        aria-label={`Colour of ${project.name}`}
        value={project.color}
        onChange={(e) => {
          const color = (e.currentTarget as HTMLInputElement).value;
          run(at, () => recolorProject(project.id, color), () => void reload());
        }}
      />
      <input
        class="text-field"
        aria-label={`Name of ${project.name}`}
        maxLength={100}
        value={name}
        onInput={(e) => setName((e.currentTarget as HTMLInputElement).value)}
        onBlur={() => {
          if (name.trim() === project.name) return;
          run(at, () => renameProject(project.id, name), () => void reload(), "Renamed");
        }}
      />
      <button
        class="secondary-btn"
        type="button"
        onClick={() => run(at, () => archiveProject(project.id, !project.archived), () => void reload())}
      >
        {project.archived ? "Unarchive" : "Archive"}
      </button>
      <ConfirmButton
        label={`Delete ${project.name}`}
        armedLabel="Delete: its time keeps no project"
        onConfirm={() => run(at, () => deleteProject(project.id), () => void reload(), `Deleted ${project.name}`)}
      />
    </li>
  );
}
