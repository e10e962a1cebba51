import { useMemo, useState } from "preact/hooks";
import { setAppCategory, setAppExcluded, type AppListEntry } from "./api";
import { Card, ErrorNotice } from "./components";
import type { Run } from "./Settings";
import { chosen, FeedbackLine, Switch } from "./SettingsControls";

/** The folder an executable sits in, with the path's own separator. */
export function folderOf(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut > 0 ? path.slice(0, cut) : path;
}

/** Applications whose name or path contains the filter, ignoring case; optionally only excluded ones. */
export function filterApps(apps: AppListEntry[], filter: string, excludedOnly: boolean): AppListEntry[] {
  const needle = filter.trim().toLocaleLowerCase();
  return apps.filter(
    (a) =>
      (!excludedOnly || a.excluded) &&
      (needle === "" || a.name.toLocaleLowerCase().includes(needle) || a.path.toLocaleLowerCase().includes(needle)),
  );
}

function AppRow(props: { app: AppListEntry; sharedName: boolean; categories: string[]; run: Run; onChange: Change }) {
  const { app, run } = props;
  const at = `app-${app.id}`;
  return (
    <div class="app-list-row" role="listitem">
      <div class="app-list-line">
        <div class="app-list-name">
          <div class={`truncate ${app.excluded ? "excluded" : ""}`} title={app.name}>
            {app.name}
            {props.sharedName && <span class="app-folder"> · {folderOf(app.path)}</span>}
          </div>
          <div class="app-path truncate" title={app.path}>
            {app.path}
          </div>
        </div>
        <select
          class="select small"
          aria-label={`Category of ${app.name}`}
          value={app.category}
          onChange={(e) => {
            const category = chosen(e, app.category);
            run(at, () => setAppCategory(app.id, category), () => props.onChange(app.id, { category }));
          }}
        >
          {props.categories.map((c) => (
            <option key={c} value={c}>
              {c}
            </option>
          ))}
        </select>
        <Switch
          label={`Exclude ${app.name}`}
          checked={app.excluded}
          onToggle={(excluded) => run(at, () => setAppExcluded(app.id, excluded), () => props.onChange(app.id, { excluded }))}
        />
        <span class="small-muted" aria-hidden="true">
          Exclude
        </span>
      </div>
      <FeedbackLine at={at} />
    </div>
  );
}

type Change = (id: number, patch: Partial<AppListEntry>) => void;

export function AppsSection(props: {
  apps: AppListEntry[] | null;
  error: string | null;
  categories: string[];
  run: Run;
  onRetry: () => void;
  onChange: Change;
}) {
  const [filter, setFilter] = useState("");
  const [excludedOnly, setExcludedOnly] = useState(false);
  const apps = props.apps;
  const shown = useMemo(() => (apps ? filterApps(apps, filter, excludedOnly) : []), [apps, filter, excludedOnly]);
  const sharedNames = useMemo(() => {
    const counts = new Map<string, number>();
    for (const a of apps ?? []) counts.set(a.name, (counts.get(a.name) ?? 0) + 1);
    return counts;
  }, [apps]);

  const body = () => {
    // A list that could not be read is not an empty one.
    if (apps === null) {
      return props.error === null ? <div class="muted">Loading…</div> : null;
    }
    if (apps.length === 0) return <div class="muted">No applications seen yet.</div>;
    return (
      <>
        <div class="app-filter">
          <input
            type="search"
            class="text-field"
            placeholder="Filter by name or path"
            aria-label="Filter applications"
            value={filter}
            onInput={(e) => setFilter(e.currentTarget.value)}
          />
          <Switch label="Excluded only" checked={excludedOnly} onToggle={setExcludedOnly} />
          <span class="small-muted" aria-hidden="true">
            Excluded only
          </span>
          <span class="small-muted push num" data-testid="app-count" aria-live="polite">
            {shown.length === apps.length ? `${apps.length} apps` : `${shown.length} of ${apps.length} apps`}
          </span>
        </div>
        {shown.length === 0 ? (
          <div class="muted">No applications match.</div>
        ) : (
          <div class="app-list" data-testid="app-list" role="list" aria-label="Applications">
            {shown.map((app) => (
              <AppRow
                key={app.id}
                app={app}
                sharedName={(sharedNames.get(app.name) ?? 0) > 1}
                categories={props.categories}
                run={props.run}
                onChange={props.onChange}
              />
            ))}
          </div>
        )}
      </>
    );
  };

  return (
    <Card title="Applications">
      <div class="small-muted" style={{ marginBottom: "12px" }}>
        Excluded apps are never recorded. Categories are used in analytics.
      </div>
      <ErrorNotice error={props.error} onRetry={props.onRetry} />
      {body()}
    </Card>
  );
}
