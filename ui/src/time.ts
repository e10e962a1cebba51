import { bridge } from "./bridge";

// ---- Shapes the host returns -------------------------------------------

export type TrackerStatus = "active" | "idle" | "paused" | "locked" | "excluded" | "unknown";

export interface TrackerState {
  status: TrackerStatus | null;
  consented: boolean;
  paused: boolean;
  appName: string | null;
  sessionStartMs: number | null;
}

export interface AppTotal {
  appId: number;
  name: string;
  category: string;
  seconds: number;
  sessions: number;
}

export interface TimelineEntry {
  appId: number;
  start: number;
  end: number;
}

export interface DaySummary {
  from: number;
  to: number;
  totalSeconds: number;
  switches: number;
  longest: { appId: number; name: string; seconds: number; start: number } | null;
  apps: AppTotal[];
  hourly: number[];
  timeline: TimelineEntry[];
}

export interface RangeSummary {
  totalSeconds: number;
  activeDays: number;
  days: { from: number; totalSeconds: number; categories: Record<string, number> }[];
  categories: { name: string; seconds: number }[];
  apps: AppTotal[];
  hourOfDay: number[];
}

export type Theme = "system" | "dark" | "light";

export interface Settings {
  consented: boolean;
  theme: string;
  idleThresholdMinutes: number;
  autostart: boolean;
  widget: boolean;
  dataDir: string;
  version: string;
  categories: string[];
}

export interface AppListEntry {
  id: number;
  name: string;
  path: string;
  category: string;
  excluded: boolean;
  firstSeenAt: number;
}

export type Unlisten = () => void;

// ---- Command client ------------------------------------------------------

const call = <T = null>(cmd: string, args: Record<string, unknown> = {}) => bridge().invoke<T>(cmd, args);

export const appInfo = () => call<{ version: string; schemaVersion: number }>("app_info");
export const trackerState = () => call<TrackerState>("tracker_state");
export const setTrackingConsent = (consented: boolean) => call("set_tracking_consent", { consented });
export const setTrackingPaused = (paused: boolean) => call("set_tracking_paused", { paused });

export const daySummary = (from: number, to: number) => call<DaySummary>("day_summary", { from, to });
export const rangeTotals = (bounds: number[]) => call<number[]>("range_totals", { bounds });
export const appIcons = () => call<Record<string, string>>("app_icons");
export const rangeSummary = (bounds: number[]) => call<RangeSummary>("range_summary", { bounds });

export const setWidgetEnabled = (enabled: boolean) => call("set_widget_enabled", { enabled });
export const setWidgetExpanded = (expanded: boolean) => call("set_widget_expanded", { expanded });
export const saveWidgetPosition = (x: number, y: number) => call("save_widget_position", { x, y });
export const openDashboard = () => call("open_dashboard");

export const getSettings = () => call<Settings>("get_settings");
export const setTheme = (theme: Theme) => call("set_theme", { theme });
export const setIdleThreshold = (minutes: number) => call("set_idle_threshold", { minutes });
export const setAutostart = (enabled: boolean) => call("set_autostart", { enabled });
export const listApps = () => call<AppListEntry[]>("list_apps");
export const setAppExcluded = (id: number, excluded: boolean) => call("set_app_excluded", { id, excluded });
export const setAppCategory = (id: number, category: string) => call("set_app_category", { id, category });
export const deleteRange = (from: number, to: number) => call("delete_range", { from, to });
export const deleteAllData = () => call("delete_all_data");

const on =
  <T>(event: string) =>
  (fn: (payload: T) => void): Unlisten =>
    bridge().listen(event, (payload) => fn(payload as T));

export const onTrackerState = on<TrackerState>("tracker://state");
export const onTheme = on<string>("theme");
export const onNavigate = on<string>("navigate");
export const onWindowMoved = on<{ x: number; y: number }>("window://moved");
export const startWindowDrag = () => bridge().windowRequest({ window: "start_drag" });

/** The text a host failure carries, without the "Error: " that String() would add. */
export function errorText(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

// ---- Local calendar days -------------------------------------------------

export function startOfDay(date: Date): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate());
}

export function addDays(date: Date, n: number): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + n);
}

export function dayBounds(date: Date): [number, number] {
  return [startOfDay(date).getTime(), addDays(date, 1).getTime()];
}

export function rangeBounds(date: Date, n: number): number[] {
  const bounds: number[] = [];
  for (let k = 0; k <= n; k++) bounds.push(addDays(date, k + 1 - n).getTime());
  return bounds;
}

export function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

/** YYYY-MM-DD for a native date field. */
export function toDateInput(date: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${String(date.getFullYear()).padStart(4, "0")}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** A date field's value as a local date; null when empty or not a real date. */
export function parseDateInput(value: string): Date | null {
  const [y, m, d] = value.split("-").map(Number);
  if (!y || !m || !d) return null;
  const date = new Date(y, m - 1, d);
  if (date.getFullYear() !== y || date.getMonth() !== m - 1 || date.getDate() !== d) return null;
  return date;
}

// ---- Formatting ------------------------------------------------------------

const pad2 = (n: number) => String(n).padStart(2, "0");

export function formatDuration(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds)) || 0;
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  if (h > 0) return `${h}h ${pad2(m)}m`;
  if (m > 0) return `${m}m`;
  return `${s}s`;
}

/** The widget's running session time: 0:05, 12:40, 1:02:03. */
export function formatElapsed(seconds: number): string {
  const t = Math.max(0, Math.floor(seconds)) || 0;
  const h = Math.floor(t / 3600);
  const m = Math.floor((t % 3600) / 60);
  const sec = t % 60;
  return h > 0 ? `${h}:${pad2(m)}:${pad2(sec)}` : `${m}:${pad2(sec)}`;
}

export function formatClock(ms: number, locale?: string): string {
  return new Date(ms).toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit" });
}

export function dayLabel(date: Date, now: Date, locale?: string): string {
  if (sameDay(date, now)) return "Today";
  if (sameDay(date, addDays(now, -1))) return "Yesterday";
  return date.toLocaleDateString(locale, { weekday: "long", month: "short", day: "numeric" });
}

// ---- Colours ---------------------------------------------------------------

const PALETTE = [
  "#7c8cff", "#4fc3a1", "#f4a35f", "#e86f8f", "#5fb3f4",
  "#b98cf5", "#d6c35a", "#6fd0d6", "#f08a5d", "#8fc66b",
];

export function colorFor(appId: number): string {
  return PALETTE[Math.abs(appId) % 10] ?? PALETTE[0]!;
}

const CATEGORY_COLORS: Record<string, string> = {
  Development: "#7c8cff",
  Browsing: "#5fb3f4",
  Communication: "#4fc3a1",
  Design: "#e86f8f",
  Productivity: "#d6c35a",
  Entertainment: "#f4a35f",
  System: "#8b8d9c",
  Other: "#b98cf5",
};

export function categoryColor(name: string): string {
  return Object.hasOwn(CATEGORY_COLORS, name) ? CATEGORY_COLORS[name]! : CATEGORY_COLORS.Other!;
}

export const STATUS_COLORS = { active: "#00d294", paused: "#fcbb00", other: "#71717b" } as const;

export function statusColor(status: string): string {
  return status === "active" ? STATUS_COLORS.active : status === "paused" ? STATUS_COLORS.paused : STATUS_COLORS.other;
}

// ---- Theme -----------------------------------------------------------------

export function resolveTheme(theme: string, prefersDark: boolean): "dark" | "light" {
  return theme === "dark" || (theme === "system" && prefersDark) ? "dark" : "light";
}

export function applyTheme(theme: string): void {
  const prefersDark = window.matchMedia("(prefers-color-scheme: dark)").matches;
  document.documentElement.setAttribute("data-theme", resolveTheme(theme, prefersDark));
}

/** The data file shown to the user, with the directory's own separator, added once. */
export function databasePath(dataDir: string): string {
  const sep = dataDir.includes("/") && !dataDir.includes("\\") ? "/" : "\\";
  const trimmed = dataDir.replace(/[\\/]+$/, "");
  return `${trimmed}${sep}hourloom.db`;
}
