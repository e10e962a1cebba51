import type { ComponentType } from "preact";
import { useCallback, useEffect, useState } from "preact/hooks";
import { errorText, getSettings, onNavigate, onTheme, onTrackerState, type Settings } from "./api";
import { ErrorNotice } from "./components";
import { Dashboard } from "./Dashboard";
import { applyTheme } from "./format";
import { dayField, viewState, VIEWS, type View } from "./viewState";
import { Welcome } from "./Welcome";


type AnalyticsProps = { onBack: () => void; onOpenDay: (day: Date) => void };
type SettingsProps = { settings: Settings; onBack: () => void };

// Views other than the dashboard are separate chunks, fetched the first time
// they are opened.
function useLazy<P>(wanted: boolean, load: () => Promise<ComponentType<P>>) {
  const [component, setComponent] = useState<ComponentType<P> | null>(null);
  useEffect(() => {
    if (wanted && !component) void load().then((c) => setComponent(() => c));
  }, [wanted, component, load]);
  return component;
}

const loadAnalytics = () => import("./Analytics").then((m) => m.Analytics as ComponentType<AnalyticsProps>);
const loadSettings = () => import("./Settings").then((m) => m.Settings as ComponentType<SettingsProps>);

export function App() {
  const [settings, setSettings] = useState<Settings | null>(null);
  const [consented, setConsented] = useState<boolean | null>(null);
  const [view, setView] = useState<View>(() => viewState().restored.view);
  useEffect(() => viewState().show(view), [view]);
  const [startError, setStartError] = useState<string | null>(null);

  const reloadSettings = useCallback(
    () =>
      getSettings().then((s) => {
        setSettings(s);
        setConsented(s.consented);
        applyTheme(s.theme);
      }),
    [],
  );
  // Without settings there is no view to draw; the window says why and offers
  // to ask again rather than stay blank.
  const start = useCallback(
    () =>
      reloadSettings().then(
        () => setStartError(null),
        (e: unknown) => setStartError(errorText(e)),
      ),
    [reloadSettings],
  );

  useEffect(() => {
    void start();
    const off = [
      onNavigate((name) => {
        if ((VIEWS as readonly string[]).includes(name)) setView(name as View);
      }),
      onTheme((theme) => {
        applyTheme(theme);
        // Keep the stored copy current so that following the OS scheme and the
        // settings view's initial values agree with what was just saved.
        setSettings((s) => (s ? { ...s, theme } : s));
      }),
      onTrackerState((state) => setConsented(state.consented)),
    ];
    return () => off.forEach((f) => f());
  }, [start]);

  const followSystem = settings?.theme === "system";
  useEffect(() => {
    if (!followSystem) return undefined;
    const query = window.matchMedia("(prefers-color-scheme: dark)");
    const follow = () => applyTheme("system");
    query.addEventListener("change", follow);
    return () => query.removeEventListener("change", follow);
  }, [followSystem]);

  const AnalyticsView = useLazy(view === "analytics" && consented === true, loadAnalytics);
  const SettingsView = useLazy(view === "settings" && consented === true, loadSettings);

  if (settings === null || consented === null) {
    return (
      startError !== null && (
        <div class="page">
          <main class="column narrow">
            <h1>Hourloom</h1>
            <ErrorNotice error={startError} onRetry={start} />
          </main>
        </div>
      )
    );
  }
  if (!consented) {
    return (
      <Welcome
        dataDir={settings.dataDir}
        onConsented={() => {
          setConsented(true);
          setView("dashboard");
        }}
      />
    );
  }
  const toDashboard = () => setView("dashboard");
  // A day chosen in the year opens on the dashboard, which starts from the day it keeps.
  const openDay = (day: Date) => {
    viewState().set("dashboard", { day: dayField(day, new Date()) });
    toDashboard();
  };
  if (view === "analytics") return AnalyticsView && <AnalyticsView onBack={toDashboard} onOpenDay={openDay} />;
  if (view === "settings") {
    return (
      SettingsView && (
        <SettingsView
          settings={settings}
          onBack={() => {
            reloadSettings().catch(() => undefined);
            toDashboard();
          }}
        />
      )
    );
  }
  return <Dashboard onAnalytics={() => setView("analytics")} onSettings={() => setView("settings")} />;
}
