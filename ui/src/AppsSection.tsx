import { useMemo, useRef, useState } from "preact/hooks";
import { setAppCategory, setAppExcluded, type AppListEntry } from "./api";
import { Card, ErrorNotice } from "./components";
import type { Run } from "./settingsRun";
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

// The list is one stop in the tab order: the arrow keys walk its rows (up and
// down) and a row's two controls (left and right), Home and End its ends.
const COLUMNS = 2;
const ROW_KEYS: Record<string, (row: number, rows: number) => number> = {
  ArrowDown: (r, n) => Math.min(n - 1, r + 1),
  ArrowUp: (r) => Math.max(0, r - 1),
  Home: () => 0,
  End: (_r, n) => n - 1,
};

type Cell = { row: number; column: number };
const cellName = (c: Cell) => `${c.row}:${c.column}`;
export function cellOf(element: Element): Cell | null {
  const match = /^(\d+):(\d+)$/.exec(element.getAttribute("data-cell") ?? "");
  return match ? { row: Number(match[1]), column: Number(match[2]) } : null;
}

function AppRow(props: {
  app: AppListEntry;
  row: number;
  active: number | null;
  sharedName: boolean;
  categories: string[];
  run: Run;
  onChange: Change;
}) {
  const { app, run } = props;
  const at = `app-${app.id}`;
  const stop = (column: number) => (props.active === column ? 0 : -1);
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
          tabIndex={stop(0)}
          data-cell={cellName({ row: props.row, column: 0 })}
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
          tabIndex={stop(1)}
          cell={cellName({ row: props.row, column: 1 })}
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

const countApps = (n: number) => `${n} app${n === 1 ? "" : "s"}`;

type Change = (id: number, patch: Partial<AppListEntry>) => void;

export function AppsSection(props: {
  apps: AppListEntry[] | null;
  error: string | null;
  categories: string[];
  run: Run;
  onRetry: () => Promise<unknown>;
  onChange: Change;
}) {
  const [filter, setFilter] = useState("");
  const [excludedOnly, setExcludedOnly] = useState(false);
  const [current, setCurrent] = useState<Cell>({ row: 0, column: 0 });
  const apps = props.apps;
  const shown = useMemo(() => (apps ? filterApps(apps, filter, excludedOnly) : []), [apps, filter, excludedOnly]);
  const sharedNames = useMemo(() => {
    const counts = new Map<string, number>();
    for (const a of apps ?? []) counts.set(a.name, (counts.get(a.name) ?? 0) + 1);
    return counts;
  }, [apps]);

  const active = { row: Math.min(current.row, Math.max(0, shown.length - 1)), column: current.column };
  const list = useRef<HTMLDivElement>(null);
  const onListKey = (e: KeyboardEvent) => {
    const from = e.target instanceof Element ? cellOf(e.target) : null;
    if (!from || e.altKey || e.ctrlKey || e.metaKey) return;
    let to: Cell | null = null;
    const row = ROW_KEYS[e.key];
    if (row) to = { row: row(from.row, shown.length), column: from.column };
    else if (e.key === "ArrowRight") to = { row: from.row, column: Math.min(COLUMNS - 1, from.column + 1) };
    else if (e.key === "ArrowLeft") to = { row: from.row, column: Math.max(0, from.column - 1) };
    if (!to) return;
    // A closed drop-down would otherwise change its value on the arrow keys.
    e.preventDefault();
    setCurrent(to);
    list.current?.querySelector<HTMLElement>(`[data-cell="${cellName(to)}"]`)?.focus();
  };
  const onListFocus = (e: FocusEvent) => {
    const cell = e.target instanceof Element ? cellOf(e.target) : null;
    if (cell) setCurrent(cell);
  };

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
            {shown.length === apps.length ? countApps(apps.length) : `${shown.length} of ${countApps(apps.length)}`}
          </span>
        </div>
        {shown.length === 0 ? (
          <div class="muted">
            {excludedOnly && !apps.some((a) => a.excluded) ? "No application is excluded." : "No applications match."}
          </div>
        ) : (
          <div
            class="app-list"
            data-testid="app-list"
            role="list"
            aria-label="Applications: use the arrow keys to move between them"
            ref={list}
            onKeyDown={onListKey}
            onFocusIn={onListFocus}
          >
            {shown.map((app, row) => (
              <AppRow
                key={app.id}
                app={app}
                row={row}
                active={row === active.row ? active.column : null}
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
