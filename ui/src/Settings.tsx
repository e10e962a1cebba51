import { useEffect, useRef, useState } from "preact/hooks";
import { ArrowLeft } from "lucide-preact";
import { errorText, listApps, syncStatus, type AppListEntry, type Settings as SettingsData, type SyncStatus } from "./api";
import { IconButton, useFocusKeeper, useViewHeading, type FocusFinder } from "./components";
import { AppsSection, cellOf } from "./AppsSection";
import { useKeptScroll } from "./viewState";
import { FeedbackContext, type Feedback } from "./SettingsControls";
import { AppearanceSection, DataSection, PrivacySection, TrackingSection } from "./SettingsSections";
import type { Run } from "./settingsRun";
import { ProjectsSection } from "./ProjectsSection";


// A row that left the filtered list hands focus to the row now in its place,
// or to the filter's switch when none is left.
const findInSettings: FocusFinder = (lost, root) => {
  const cell = cellOf(lost);
  if (!cell) return null;
  const list = root.querySelector<HTMLElement>("[data-testid=app-list]");
  const rows = list?.querySelectorAll(`[data-cell$=":${cell.column}"]`).length ?? 0;
  if (!list || rows === 0) return root.querySelector<HTMLElement>("[role=switch][aria-label='Excluded only']");
  return list.querySelector<HTMLElement>(`[data-cell="${Math.min(cell.row, rows - 1)}:${cell.column}"]`);
};

export function Settings(props: { settings: SettingsData; onBack: () => void }) {
  const heading = useViewHeading("Settings");
  const page = useRef<HTMLDivElement>(null);
  useKeptScroll("settings", page);
  useFocusKeeper(page, heading, findInSettings);
  const [settings, setSettings] = useState(props.settings);
  const [apps, setApps] = useState<AppListEntry[] | null>(null);
  const [appsError, setAppsError] = useState<string | null>(null);
  const [feedback, setFeedback] = useState<Feedback>(null);

  const loadApps = () =>
    listApps().then(
      (list) => {
        setApps(list);
        setAppsError(null);
      },
      (e: unknown) => setAppsError(errorText(e)),
    );
  useEffect(() => void loadApps(), []);
  const [sync, setSync] = useState<SyncStatus | null>(null);
  const loadSync = () => {
    syncStatus().then(setSync, () => setSync(null));
  };
  useEffect(loadSync, []);

  const run: Run = (at, action, apply, success) =>
    action().then(
      () => {
        apply();
        if (success) setFeedback({ text: success, at });
      },
      (e: unknown) => setFeedback({ text: `Error: ${errorText(e)}`, at }),
    );
  const say = (at: string, text: string) => setFeedback({ text, at });
  const clear = (at: string) => setFeedback((f) => (f?.at === at ? null : f));
  const update = (patch: Partial<SettingsData>) => setSettings((s) => ({ ...s, ...patch }));

  return (
    <FeedbackContext.Provider value={feedback}>
      <div class="page" ref={page}>
        <main class="column narrow">
          <header class="header">
            <IconButton label="Back to dashboard" icon={ArrowLeft} onClick={props.onBack} />
            <h1 ref={heading} tabIndex={-1}>
              Settings
            </h1>
          </header>
          {/* Read out wherever the page is scrolled; the same text is shown beside its control. */}
          <div class="visually-hidden" role="status" data-testid="live-region">
            {feedback?.text}
          </div>
          <AppearanceSection settings={settings} run={run} update={update} />
          <TrackingSection settings={settings} run={run} update={update} />
          <ProjectsSection run={run} say={say} categories={settings.categories} apps={apps} />
          <AppsSection
            apps={apps}
            error={appsError}
            categories={settings.categories}
            run={run}
            onRetry={loadApps}
            onChange={(id, patch) => setApps((list) => list && list.map((a) => (a.id === id ? { ...a, ...patch } : a)))}
          />
          <DataSection
            settings={settings}
            run={run}
            say={say}
            clear={clear}
            onAllDeleted={() => setApps([])}
            sync={sync}
            onSyncChanged={loadSync}
          />
          <PrivacySection syncing={Boolean(sync?.folder)} />
          <footer class="footer">Hourloom v{settings.version}</footer>
        </main>
      </div>
    </FeedbackContext.Provider>
  );
}
