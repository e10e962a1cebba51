import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { ChevronDown, ChevronUp, LayoutDashboard } from "lucide-preact";
import {
  daySummary,
  errorText,
  getSettings,
  onTheme,
  onWindowMoved,
  openDashboard,
  saveWidgetPosition,
  setWidgetExpanded,
  startWindowDrag,
  type DaySummary,
} from "./api";
import { PauseButton } from "./components";
import { applyTheme, colorFor, dayBounds, formatDuration, formatElapsed, statusColor } from "./format";
import { statusWord } from "./status";
import { useToday } from "./useToday";
import { useTrackerState } from "./useTrackerState";

export const POSITION_SAVE_DELAY_MS = 600;
const ignore = () => undefined;

function RoundButton(props: { label: string; onClick: () => void; children: ComponentChildren }) {
  return (
    <button type="button" class="round-btn" title={props.label} aria-label={props.label} onClick={props.onClick}>
      {props.children}
    </button>
  );
}

export function Widget() {
  const tracker = useTrackerState();
  const [pauseError, setPauseError] = useState<string | null>(null);
  const [expanded, setExpanded] = useState(false);
  const [loaded, setLoaded] = useState<DaySummary | null>(null);
  const day = useToday();
  // Past midnight the last load is yesterday's: it is not shown as today.
  const today = loaded !== null && loaded.from === day.getTime() ? loaded : null;
  const [now, setNow] = useState(() => Date.now());
  const toggling = useRef(false);

  useEffect(() => {
    getSettings().then((s) => applyTheme(s.theme), ignore);
    let pendingSave: ReturnType<typeof setTimeout> | undefined;
    const off = [
      onTheme((theme) => applyTheme(theme)),
      // A drag reports many positions; only where it ends is worth storing.
      onWindowMoved(({ x, y }) => {
        clearTimeout(pendingSave);
        pendingSave = setTimeout(() => void saveWidgetPosition(x, y).catch(ignore), POSITION_SAVE_DELAY_MS);
      }),
    ];
    return () => {
      clearTimeout(pendingSave);
      off.forEach((f) => f());
    };
  }, []);

  useEffect(() => setPauseError(null), [tracker]);

  const consented = tracker?.consented === true;
  const statusKey = consented ? (tracker?.status ?? "unknown") : "off";
  const start = tracker?.sessionStartMs ?? null;
  const ticking = tracker?.status === "active" && start !== null;

  useEffect(() => {
    if (!ticking) return undefined;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [ticking, start]);

  useEffect(() => {
    if (!expanded) return undefined;
    const load = () => {
      const [from, to] = dayBounds(day);
      daySummary(from, to).then(setLoaded, ignore);
    };
    load();
    const timer = setInterval(load, 30000);
    return () => clearInterval(timer);
  }, [expanded, day]);

  // The window must be large before the panel appears, and the panel gone
  // before the window shrinks.
  const toggle = async () => {
    if (toggling.current) return;
    toggling.current = true;
    try {
      if (expanded) {
        setExpanded(false);
        await setWidgetExpanded(false).catch(ignore);
      } else {
        // A window that did not grow has no room for the panel: say why it stays closed.
        const grown = await setWidgetExpanded(true).then(
          () => true,
          (e: unknown) => {
            setPauseError(errorText(e));
            return false;
          },
        );
        if (grown) {
          setPauseError(null);
          setExpanded(true);
        }
      }
    } finally {
      toggling.current = false;
    }
  };

  const onPointerDown = (e: PointerEvent) => {
    if (e.button !== 0 || (e.target as Element).closest("button")) return;
    void startWindowDrag().catch(ignore);
  };

  // The pill has room for one line: a failed pause or expand shows there until the next state report.
  const label =
    pauseError !== null ? `Error: ${pauseError}` : ticking ? (tracker?.appName ?? "Tracking") : statusWord(statusKey);
  const paused = tracker?.paused === true;

  return (
    <main class={`widget-box ${expanded ? "expanded" : ""}`} onPointerDown={onPointerDown} data-testid="widget">
      <h1 class="visually-hidden">Hourloom</h1>
      <div class="widget-head">
        <span class="dot" data-testid="widget-dot" style={{ background: statusColor(statusKey) }} />
        <span class="widget-label truncate" title={label} role={pauseError !== null ? "alert" : undefined}>
          {label}
        </span>
        {ticking && start !== null && <span class="widget-time">{formatElapsed((now - start) / 1000)}</span>}
        {consented && <PauseButton class="round-btn" paused={paused} onError={setPauseError} />}
        <RoundButton label={expanded ? "Collapse" : "Expand"} onClick={() => void toggle()}>
          {expanded ? <ChevronUp size={14} /> : <ChevronDown size={14} />}
        </RoundButton>
      </div>
      {expanded && (
        <div class="widget-panel">
          <div class="widget-total">
            <span class="small-muted">Today</span>
            <span class="value">{today ? formatDuration(today.totalSeconds) : "—"}</span>
          </div>
          {today && (
            <div class="widget-apps">
              {today.apps.length === 0 ? (
                <div class="small-muted">Nothing tracked yet today.</div>
              ) : (
                today.apps.slice(0, 3).map((a) => (
                  <div class="widget-app" key={a.appId}>
                    <span class="square" style={{ background: colorFor(a.appId) }} />
                    <span class="name truncate">{a.name}</span>
                    <span class="muted num">{formatDuration(a.seconds)}</span>
                  </div>
                ))
              )}
            </div>
          )}
          <button type="button" class="open-dashboard" onClick={() => void openDashboard().catch(ignore)}>
            <LayoutDashboard size={13} />
            &nbsp;Open dashboard
          </button>
        </div>
      )}
    </main>
  );
}
