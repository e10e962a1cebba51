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
  setApplicationProject,
  setCategoryProject,
  type AppListEntry,
  type Project,
  type ProjectRules,
} from "./api";
import { addDays, formatDuration, startOfDay } from "./format";
import { ProjectSelect } from "./DayProjects";
import type { Run } from "./settingsRun";
import { chosen, ConfirmButton, Row, Section } from "./SettingsControls";

const AWAY_OPTIONS = [0, 5, 10, 15, 30, 60];
// A palette that reads on both themes; the colour input allows any other.
const NEXT_COLORS = ["#4f7cff", "#e0663b", "#2fa37a", "#b05bd6", "#d4a021", "#3ba3c9"];

/** Settings › Projects: the projects, and the question asked after time away. */
export function ProjectsSection(props: {
  run: Run;
  say: (at: string, text: string) => void;
  categories: string[];
  apps: AppListEntry[] | null;
}) {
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
                <ProjectSelect
                  label={`Project for ${category}`}
                  projects={projects}
                  value={rule}
                  onChoose={(id, e) => {
                    chosen(e, String(rule ?? ""));
                    run(at, () => setCategoryProject(category, id), loadRules);
                  }}
                />
              </Row>
            );
          })}
          <ApplicationRules apps={props.apps ?? []} projects={projects} rules={rules} run={run} reload={loadRules} />
          <Row
            label="Apply to past sessions"
            at="apply-rules"
            hint="Gives the last 30 days' sessions the project their application, or else their category, goes to. A project chosen for a stretch by hand is replaced."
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

/**
 * An application's own default project, which wins over its category's: the
 * applications that have one, each changeable, and a row to give one more.
 */
function ApplicationRules(props: {
  apps: AppListEntry[];
  projects: Project[];
  rules: ProjectRules | null;
  run: Run;
  reload: () => void;
}) {
  const { apps, projects, run } = props;
  const [app, setApp] = useState("");
  const [project, setProject] = useState<number | null>(null);
  const ruled = new Map((props.rules?.applications ?? []).map((r) => [r.applicationId, r.projectId]));
  const named = [...apps].sort((a, b) => a.name.localeCompare(b.name));
  const withRule = named.filter((a) => ruled.has(a.id));
  const without = named.filter((a) => !ruled.has(a.id));
  const chosenApp = without.find((a) => String(a.id) === app);
  return (
    <>
      {withRule.map((a) => {
        const at = `app-rule-${a.id}`;
        const rule = ruled.get(a.id) ?? null;
        return (
          <Row key={a.id} label={`${a.name} goes to`} at={at}>
            <ProjectSelect
              label={`Project for ${a.name}`}
              projects={projects}
              value={rule}
              onChoose={(id, e) => {
                chosen(e, String(rule ?? ""));
                run(at, () => setApplicationProject(a.id, id), props.reload);
              }}
            />
          </Row>
        );
      })}
      <Row label="An application goes to" at="app-rule-new" hint="New sessions of it get this project, whatever its category's.">
        <form
          class="inline-form"
          onSubmit={(e) => {
            e.preventDefault();
            if (!chosenApp || project === null) return;
            run(
              "app-rule-new",
              () => setApplicationProject(chosenApp.id, project),
              () => {
                setApp("");
                setProject(null);
                props.reload();
              },
              `${chosenApp.name} goes to ${projects.find((p) => p.id === project)?.name ?? "its project"}`,
            );
          }}
        >
          <select
            class="select"
            aria-label="Application"
            value={app}
            onChange={(e) => setApp((e.currentTarget as HTMLSelectElement).value)}
          >
            <option value="">Choose an application</option>
            {without.map((a) => (
              <option key={a.id} value={String(a.id)}>
                {a.name}
              </option>
            ))}
          </select>
          <ProjectSelect label="Project for the application" projects={projects} value={project} onChoose={(id) => setProject(id)} />
          <button class="secondary-btn" type="submit" disabled={!chosenApp || project === null}>
            Set
          </button>
        </form>
      </Row>
    </>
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
