import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { ArrowLeft } from "lucide-preact";
import { Card, IconButton } from "./components";
import {
  addDays,
  applyTheme,
  databasePath,
  deleteAllData,
  deleteRange,
  errorText,
  listApps,
  parseDateInput,
  setAppCategory,
  setAppExcluded,
  setAutostart,
  setIdleThreshold,
  setTheme,
  setTrackingConsent,
  setWidgetEnabled,
  startOfDay,
  toDateInput,
  type AppListEntry,
  type Settings as SettingsData,
  type Theme,
} from "./time";

export const CONFIRM_WINDOW_MS = 4000;
const IDLE_OPTIONS = [1, 2, 3, 5, 10, 15, 30];
const THEMES: { value: Theme; label: string }[] = [
  { value: "system", label: "System" },
  { value: "dark", label: "Dark" },
  { value: "light", label: "Light" },
];

function Switch(props: { checked: boolean; label: string; onToggle: (next: boolean) => void }) {
  return (
    <button
      type="button"
      role="switch"
      class="switch"
      aria-checked={props.checked}
      aria-label={props.label}
      onClick={() => props.onToggle(!props.checked)}
    />
  );
}

function Segmented<T extends string>(props: {
  options: { value: T; label: string }[];
  value: string;
  label: string;
  onChoose: (v: T) => void;
}) {
  return (
    <div class="segmented" role="group" aria-label={props.label}>
      {props.options.map((o) => (
        <button
          type="button"
          key={o.value}
          aria-pressed={o.value === props.value}
          onClick={() => props.onChoose(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

export function ConfirmButton(props: {
  label: string;
  armedLabel: string;
  disabled?: boolean;
  onConfirm: () => void;
}) {
  const [armed, setArmed] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const click = () => {
    if (props.disabled) return;
    clearTimeout(timer.current);
    if (armed) {
      setArmed(false);
      props.onConfirm();
    } else {
      setArmed(true);
      timer.current = setTimeout(() => setArmed(false), CONFIRM_WINDOW_MS);
    }
  };
  return (
    <button
      type="button"
      class={`confirm-btn ${armed ? "armed" : ""}`}
      disabled={props.disabled}
      onClick={click}
    >
      {armed ? props.armedLabel : props.label}
    </button>
  );
}

function Row(props: { label: string; hint?: string; children: ComponentChildren }) {
  return (
    <div class="row">
      <div>
        <div class="row-label">{props.label}</div>
        {props.hint && <div class="row-hint">{props.hint}</div>}
      </div>
      <div class="row-control">{props.children}</div>
    </div>
  );
}

function Section(props: { title: string; children: ComponentChildren }) {
  return (
    <Card title={props.title}>
      <div class="rows">{props.children}</div>
    </Card>
  );
}

// A native select shows the user's pick at once; put the host's value back
// until the host has accepted the change.
function chosen(e: Event, shown: string): string {
  const select = e.currentTarget as HTMLSelectElement;
  const value = select.value;
  select.value = shown;
  return value;
}

export function Settings(props: { settings: SettingsData; onBack: () => void }) {
  const [settings, setSettings] = useState(props.settings);
  const [apps, setApps] = useState<AppListEntry[]>([]);
  const [message, setMessage] = useState<string | null>(null);
  const today = toDateInput(new Date());
  const [rangeFrom, setRangeFrom] = useState(today);
  const [rangeTo, setRangeTo] = useState(today);

  useEffect(() => {
    listApps().then(setApps, () => undefined);
  }, []);

  // Every control goes through here: nothing changes on screen until the host
  // has accepted the change.
  const run = (action: () => Promise<unknown>, apply: () => void, success?: string) => {
    action().then(
      () => {
        apply();
        if (success) setMessage(success);
      },
      (e: unknown) => setMessage(`Error: ${errorText(e)}`),
    );
  };
  const update = (patch: Partial<SettingsData>) => setSettings((s) => ({ ...s, ...patch }));
  const updateApp = (id: number, patch: Partial<AppListEntry>) =>
    setApps((list) => list.map((a) => (a.id === id ? { ...a, ...patch } : a)));

  const first = parseDateInput(rangeFrom);
  const last = parseDateInput(rangeTo);
  const rangeValid = first !== null && last !== null && first.getTime() <= last.getTime();

  return (
    <div class="page">
      <main class="column narrow">
        <header class="header">
          <IconButton label="Back to dashboard" icon={ArrowLeft} onClick={props.onBack} />
          <h1>Settings</h1>
          <span class="push status-message" data-testid="status-message">
            {message}
          </span>
        </header>

        <Section title="Appearance">
          <Row label="Theme">
            <Segmented
              label="Theme"
              options={THEMES}
              value={settings.theme}
              onChoose={(theme) =>
                run(
                  () => setTheme(theme),
                  () => {
                    applyTheme(theme);
                    update({ theme });
                  },
                )
              }
            />
          </Row>
        </Section>

        <Section title="Tracking">
          <Row
            label="Idle threshold"
            hint="After this long without keyboard or mouse input, time stops counting from the moment input stopped."
          >
            <select
              class="select"
              aria-label="Idle threshold"
              value={String(settings.idleThresholdMinutes)}
              onChange={(e) => {
                const minutes = Number(chosen(e, String(settings.idleThresholdMinutes)));
                run(
                  () => setIdleThreshold(minutes),
                  () => update({ idleThresholdMinutes: minutes }),
                  "Idle threshold saved",
                );
              }}
            >
              {IDLE_OPTIONS.map((n) => (
                <option key={n} value={String(n)}>
                  {n} min
                </option>
              ))}
            </select>
          </Row>
          <Row
            label="Floating widget"
            hint="A small always-on-top pill with the current app and session time. Hidden while a fullscreen app is in front."
          >
            <Switch
              label="Floating widget"
              checked={settings.widget}
              onToggle={(widget) => run(() => setWidgetEnabled(widget), () => update({ widget }))}
            />
          </Row>
          <Row label="Start with Windows" hint="Starts minimized to the tray.">
            <Switch
              label="Start with Windows"
              checked={settings.autostart}
              onToggle={(autostart) => run(() => setAutostart(autostart), () => update({ autostart }))}
            />
          </Row>
          <Row
            label="Tracking consent"
            hint="Withdrawing consent stops tracking immediately. Existing data is kept until you delete it."
          >
            <ConfirmButton
              label="Withdraw consent"
              armedLabel="Stop tracking?"
              // The root view swaps in the welcome screen once the host reports it.
              onConfirm={() => run(() => setTrackingConsent(false), () => undefined)}
            />
          </Row>
        </Section>

        <Card title="Applications">
          <div class="small-muted" style={{ marginBottom: "12px" }}>
            Excluded apps are never recorded. Categories are used in analytics.
          </div>
          {apps.length === 0 ? (
            <div class="muted">No applications seen yet.</div>
          ) : (
            <div class="app-list" data-testid="app-list">
              {apps.map((app) => (
                <div class="app-list-row" key={app.id}>
                  <div class="app-list-name">
                    <div class={`truncate ${app.excluded ? "excluded" : ""}`}>{app.name}</div>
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
                      run(() => setAppCategory(app.id, category), () => updateApp(app.id, { category }));
                    }}
                  >
                    {settings.categories.map((c) => (
                      <option key={c} value={c}>
                        {c}
                      </option>
                    ))}
                  </select>
                  <Switch
                    label={`Exclude ${app.name}`}
                    checked={app.excluded}
                    onToggle={(excluded) =>
                      run(() => setAppExcluded(app.id, excluded), () => updateApp(app.id, { excluded }))
                    }
                  />
                  <span class="small-muted">Exclude</span>
                </div>
              ))}
            </div>
          )}
        </Card>

        <Section title="Data">
          <Row label="Delete a date range" hint="Both days included.">
            <input
              type="date"
              class="date-field"
              aria-label="First day to delete"
              value={rangeFrom}
              max={today}
              onInput={(e) => setRangeFrom(e.currentTarget.value)}
            />
            <span class="small-muted">to</span>
            <input
              type="date"
              class="date-field"
              aria-label="Last day to delete"
              value={rangeTo}
              max={today}
              onInput={(e) => setRangeTo(e.currentTarget.value)}
            />
            <ConfirmButton
              label="Delete"
              armedLabel="Confirm delete"
              disabled={!rangeValid}
              onConfirm={() =>
                first &&
                last &&
                run(
                  () => deleteRange(startOfDay(first).getTime(), addDays(last, 1).getTime()),
                  () => undefined,
                  "Range deleted",
                )
              }
            />
          </Row>
          <Row label="Delete all data" hint="Removes every session and application. Settings are kept.">
            <ConfirmButton
              label="Delete everything"
              armedLabel="Really delete all?"
              onConfirm={() => run(() => deleteAllData(), () => setApps([]), "All data deleted")}
            />
          </Row>
          <Row label="Storage location">
            <span class="mono" data-testid="storage-location">
              {databasePath(settings.dataDir)}
            </span>
          </Row>
        </Section>

        <Card title="Privacy">
          <ul class="bullets">
            <li>Only the foreground app's name, path and icon, plus timing, are recorded.</li>
            <li>Window titles, URLs, keystrokes, clipboard and screen contents are never collected.</li>
            <li>Everything stays in the local database above. Nothing leaves this PC.</li>
          </ul>
        </Card>

        <footer class="footer">Hourloom v{settings.version}</footer>
      </main>
    </div>
  );
}
