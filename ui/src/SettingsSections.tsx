import { useState } from "preact/hooks";
import {
  deleteAllData,
  deleteRange,
  errorText,
  exportSessions,
  rangeTotals,
  setAutostart,
  setIdleThreshold,
  setTheme,
  setTrackingConsent,
  setWidgetEnabled,
  type ExportFormat,
  type Settings as SettingsData,
  type SyncStatus,
  type Theme,
} from "./api";
import { Card } from "./components";
import { addDays, applyTheme, databasePath, parseDateInput, startOfDay, toDateInput } from "./format";
import type { Run } from "./settingsRun";
import { chosen, ConfirmButton, Row, Section, Segmented, Switch } from "./SettingsControls";
import { SyncRows } from "./SyncRows";
import { platformWords } from "./words";

type SectionProps = { settings: SettingsData; run: Run; update: (patch: Partial<SettingsData>) => void };

const IDLE_OPTIONS = [1, 2, 3, 5, 10, 15, 30];
const THEMES: { value: Theme; label: string }[] = [
  { value: "system", label: "System" },
  { value: "dark", label: "Dark" },
  { value: "light", label: "Light" },
];
const FORMATS: { value: ExportFormat; label: string }[] = [
  { value: "csv", label: "CSV" },
  { value: "json", label: "JSON" },
];

export function AppearanceSection({ settings, run, update }: SectionProps) {
  return (
    <Section title="Appearance">
      <Row label="Theme" at="theme">
        <Segmented
          label="Theme"
          options={THEMES}
          value={settings.theme}
          onChoose={(theme) =>
            run(
              "theme",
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
  );
}

export function TrackingSection({ settings, run, update }: SectionProps) {
  const words = platformWords();
  return (
    <Section title="Tracking">
      <Row
        label="Idle threshold"
        at="idle"
        hint="After this long without keyboard or mouse input, time stops counting from the moment input stopped."
      >
        <select
          class="select"
          aria-label="Idle threshold"
          value={String(settings.idleThresholdMinutes)}
          onChange={(e) => {
            const minutes = Number(chosen(e, String(settings.idleThresholdMinutes)));
            run(
              "idle",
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
        at="widget"
        hint="A small always-on-top pill with the current app and session time. Hidden while a fullscreen app is in front."
      >
        <Switch
          label="Floating widget"
          checked={settings.widget}
          onToggle={(widget) => run("widget", () => setWidgetEnabled(widget), () => update({ widget }))}
        />
      </Row>
      <Row label={words.autostart} at="autostart" hint="Starts minimized to the tray.">
        <Switch
          label={words.autostart}
          checked={settings.autostart}
          onToggle={(autostart) => run("autostart", () => setAutostart(autostart), () => update({ autostart }))}
        />
      </Row>
      <Row
        label="Tracking consent"
        at="consent"
        hint="Withdrawing consent stops tracking immediately. Existing data is kept until you delete it."
      >
        <ConfirmButton
          label="Withdraw consent"
          armedLabel="Stop tracking?"
          // The root view swaps in the welcome screen once the host reports it.
          onConfirm={() => run("consent", () => setTrackingConsent(false), () => undefined)}
        />
      </Row>
    </Section>
  );
}

function DateRange(props: {
  first: string;
  last: string;
  max: string;
  labels: [string, string];
  onFirst: (v: string) => void;
  onLast: (v: string) => void;
}) {
  return (
    <>
      <input
        type="date"
        class="date-field"
        aria-label={props.labels[0]}
        value={props.first}
        max={props.max}
        onInput={(e) => props.onFirst(e.currentTarget.value)}
      />
      <span class="small-muted">to</span>
      <input
        type="date"
        class="date-field"
        aria-label={props.labels[1]}
        value={props.last}
        max={props.max}
        onInput={(e) => props.onLast(e.currentTarget.value)}
      />
    </>
  );
}

/** Both ends of a range of days typed in date fields; null unless both are days and in order. */
function dayRange(first: string, last: string): [Date, Date] | null {
  const a = parseDateInput(first);
  const b = parseDateInput(last);
  return a && b && a.getTime() <= b.getTime() ? [a, b] : null;
}

/** Why a typed range of days cannot be used, or null when it can. */
export function rangeProblem(first: string, last: string): string | null {
  const a = parseDateInput(first);
  const b = parseDateInput(last);
  if (!a || !b) return "Enter both days as complete dates.";
  if (a.getTime() > b.getTime()) return "The first day is after the last.";
  return null;
}

function ExportRow(props: { say: (at: string, text: string) => void; clear: (at: string) => void }) {
  const today = toDateInput(new Date());
  const [first, setFirst] = useState(() => toDateInput(addDays(new Date(), -29)));
  const [last, setLast] = useState(today);
  const [format, setFormat] = useState<ExportFormat>("csv");
  const [busy, setBusy] = useState(false);
  const range = dayRange(first, last);
  const problem = rangeProblem(first, last);

  const start = () => {
    if (!range || busy) return;
    setBusy(true);
    props.clear("export");
    // Asked beside the export: a file of only a header line is worth a word.
    const totals = rangeTotals([startOfDay(range[0]).getTime(), addDays(range[1], 1).getTime()]).catch(() => null);
    exportSessions(first, last, format)
      .then(
        async (done) => {
          // A cancelled dialog writes nothing, and leaves no word of an earlier export.
          if (!done) return;
          const recorded = await totals;
          const empty = recorded !== null && recorded.every((t) => t === 0);
          props.say(
            "export",
            empty ? `No sessions from ${first} to ${last}: ${done.path} holds none` : `Exported to ${done.path}`,
          );
        },
        (e: unknown) => props.say("export", `Error: ${errorText(e)}`),
      )
      .finally(() => setBusy(false));
  };

  return (
    <Row label="Export sessions" at="export" hint="Every session of the chosen days, both included, as a file.">
      <DateRange
        first={first}
        last={last}
        max={today}
        labels={["First day to export", "Last day to export"]}
        onFirst={setFirst}
        onLast={setLast}
      />
      <Segmented label="Export format" options={FORMATS} value={format} onChoose={setFormat} />
      {/* Kept focusable while the dialog is open, so that focus stays here. */}
      <button
        type="button"
        class="secondary-btn"
        aria-disabled={!range || busy}
        aria-describedby="export-state"
        onClick={start}
      >
        Export…
      </button>
      <span id="export-state" class="row-note" role="status" data-testid="export-state">
        {busy ? "Choose where to save in the dialog…" : problem ?? ""}
      </span>
    </Row>
  );
}

export function DataSection(props: {
  settings: SettingsData;
  run: Run;
  say: (at: string, text: string) => void;
  clear: (at: string) => void;
  onAllDeleted: () => void;
  sync: SyncStatus | null;
  onSyncChanged: () => void;
}) {
  const { run } = props;
  const syncing = props.sync?.folder ? " Other computers keep theirs; Forget hides one." : "";
  const today = toDateInput(new Date());
  const [rangeFrom, setRangeFrom] = useState(today);
  const [rangeTo, setRangeTo] = useState(today);
  const range = dayRange(rangeFrom, rangeTo);

  return (
    <Section title="Data">
      <Row label="Delete a date range" at="delete-range" hint={`Both days included.${syncing}`}>
        <DateRange
          first={rangeFrom}
          last={rangeTo}
          max={today}
          labels={["First day to delete", "Last day to delete"]}
          onFirst={setRangeFrom}
          onLast={setRangeTo}
        />
        <ConfirmButton
          label="Delete"
          armedLabel="Confirm delete"
          disabled={range === null}
          onConfirm={() =>
            range &&
            run(
              "delete-range",
              () => deleteRange(startOfDay(range[0]).getTime(), addDays(range[1], 1).getTime()),
              () => undefined,
              "Range deleted",
            )
          }
        />
      </Row>
      <Row
        label="Delete all data"
        at="delete-all"
        hint={`Removes every session and application${props.sync?.folder ? " of this computer, here and in its sync file" : ""}. Settings are kept.${syncing}`}
      >
        <ConfirmButton
          label="Delete everything"
          armedLabel="Really delete all?"
          onConfirm={() => run("delete-all", () => deleteAllData(), props.onAllDeleted, "All data deleted")}
        />
      </Row>
      <ExportRow say={props.say} clear={props.clear} />
      <SyncRows status={props.sync} run={run} say={props.say} clear={props.clear} onChanged={props.onSyncChanged} />
      <Row label="Storage location">
        <span class="mono" data-testid="storage-location">
          {databasePath(props.settings.dataDir)}
        </span>
      </Row>
    </Section>
  );
}

export function PrivacySection(props: { syncing: boolean }) {
  const words = platformWords();
  return (
    <Card title="Privacy">
      <ul class="bullets">
        <li>Only the foreground app's name, path and icon, plus timing, are recorded.</li>
        <li>Window titles, URLs, keystrokes, clipboard and screen contents are never collected.</li>
        {props.syncing ? (
          <li data-testid="privacy-sync">
            Everything stays in the local database above, except that {words.thisDevice}'s sessions, its applications'
            names and categories, its projects' names and colours and which sessions belong to them, the time away
            given to a project, its name (the host name unless you change it), its platform and when it last wrote are
            written to the sync folder, and nothing else: no paths, icons, excluded applications or their sessions, and
            not what you wrote about time away.
            Hourloom itself sends nothing anywhere.
          </li>
        ) : (
          <li>Everything stays in the local database above. Nothing leaves {words.thisDevice}.</li>
        )}
      </ul>
    </Card>
  );
}
