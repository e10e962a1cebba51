// The host's commands and events, typed: the one module views call the host through.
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
  /** The computer the session came from; only in an "All computers" summary. */
  computer?: string;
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

export type ExportFormat = "csv" | "json";

/** Whose time the statistics count: this computer's, or every computer's in the sync folder. */
export type Devices = "this" | "all";

export interface ComputerEntry {
  identity: string;
  name: string;
  platform: string;
  readAt: number;
  problem: string;
  hidden: boolean;
}

export interface SyncStatus {
  folder: string | null;
  identity: string;
  name: string;
  /** Why the last look at the folder fell short (it is missing, or this computer's file cannot be written); empty when it went well. */
  problem: string;
  /** Said once, until dismissed: this computer parted from a copy of it and now syncs as a new one. */
  notice?: string;
  computers: ComputerEntry[];
}

export interface SyncReport extends SyncStatus {
  published: boolean;
  newIdentity?: string;
}

export type Unlisten = () => void;

// ---- Command client ------------------------------------------------------

const call = <T = null>(cmd: string, args: Record<string, unknown> = {}) => bridge().invoke<T>(cmd, args);

/** How the host reads the application in front; "none" when this desktop gives no way. */
export type ForegroundProbe = { name: string; reason: string; remedy?: string };
export const appInfo = () =>
  call<{ version: string; schemaVersion: number; foregroundProbe?: ForegroundProbe }>("app_info");
export const trackerState = () => call<TrackerState>("tracker_state");
export const setTrackingConsent = (consented: boolean) => call("set_tracking_consent", { consented });
export const setTrackingPaused = (paused: boolean) => call("set_tracking_paused", { paused });

export const daySummary = (from: number, to: number, devices: Devices = "this") =>
  call<DaySummary>("day_summary", { from, to, devices });
export const rangeTotals = (bounds: number[], devices: Devices = "this") =>
  call<number[]>("range_totals", { bounds, devices });
export const appIcons = () => call<Record<string, string>>("app_icons");
export const rangeSummary = (bounds: number[], devices: Devices = "this") =>
  call<RangeSummary>("range_summary", { bounds, devices });

export const syncStatus = () => call<SyncStatus>("sync_status");
export const setSyncFolder = (folder: string) => call("set_sync_folder", { folder });
/** The system's folder chooser; the folder now in use, or null when the user cancelled. */
export const chooseSyncFolder = () => call<{ folder: string } | null>("choose_sync_folder");
export const setComputerName = (name: string) => call("set_computer_name", { name });
export const syncNow = () => call<SyncReport>("sync_now");
export const dismissSyncNotice = () => call("dismiss_sync_notice");
export const forgetComputer = (identity: string, forever: boolean) => call("forget_computer", { identity, forever });
export const rememberComputer = (identity: string) => call("remember_computer", { identity });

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
/** Asks for a file in the platform's save dialog and writes the export there; null when the user cancelled. */
export const exportSessions = (from: string, to: string, format: ExportFormat) =>
  call<{ path: string } | null>("export_sessions", { from, to, format });

// ---- Projects and time away ----------------------------------------------

export interface Project {
  id: number;
  name: string;
  /** #rrggbb */
  color: string;
  /** Left out of pickers, kept in reports. */
  archived: boolean;
}
export interface ProjectTotal {
  /** null for the "No project" row */
  projectId: number | null;
  name: string;
  color: string;
  archived: boolean;
  seconds: number;
  /** The part of `seconds` from answered time away. */
  awaySeconds: number;
}
export interface ProjectStretch {
  projectId: number;
  start: number;
  end: number;
}
export interface AwayGap {
  id: number;
  start: number;
  end: number;
  reason: "away" | "locked" | "asleep" | "paused" | "off" | "not_running";
  dismissed: boolean;
}
export interface AwayEntry {
  id: number;
  start: number;
  end: number;
  label: string;
  projectId: number | null;
}

const withProject = (args: Record<string, unknown>, projectId: number | null) =>
  projectId === null ? args : { ...args, projectId };

export const listProjects = () => call<Project[]>("list_projects");
export const createProject = (name: string, color: string) => call<Project>("create_project", { name, color });
export const renameProject = (id: number, name: string) => call("rename_project", { id, name });
export const recolorProject = (id: number, color: string) => call("recolor_project", { id, color });
export const archiveProject = (id: number, archived: boolean) => call("archive_project", { id, archived });
export const deleteProject = (id: number) => call("delete_project", { id });
/** Gives [from, to] to a project, or to none; answers how much time changed. */
export const assignProject = (from: number, to: number, projectId: number | null) =>
  call<{ changedSeconds: number }>("assign_project", withProject({ from, to }, projectId));
export interface ProjectRules {
  applications: { applicationId: number; projectId: number }[];
  categories: { category: string; projectId: number }[];
}
export const projectRules = () => call<ProjectRules>("project_rules");
export const setCategoryProject = (category: string, projectId: number | null) =>
  call("set_category_project", withProject({ category }, projectId));
export const setApplicationProject = (applicationId: number, projectId: number | null) =>
  call("set_application_project", withProject({ applicationId }, projectId));
/** Gives past sessions in [from, to] their rule's project; answers how much time changed. */
export const applyProjectRules = (from: number, to: number) =>
  call<{ changedSeconds: number }>("apply_project_rules", { from, to });
export const setCurrentProject = (projectId: number | null) =>
  projectId === null ? call("clear_current_project") : call("set_current_project", { projectId });
export const currentProject = () => call<Project | null>("current_project");
export const projectTotals = (from: number, to: number, devices: Devices = "this") =>
  call<ProjectTotal[]>("project_totals", { from, to, devices });
export const projectApplications = (from: number, to: number, projectId: number | null) =>
  call<{ appId: number; name: string; seconds: number }[]>("project_applications", withProject({ from, to }, projectId));
export const projectTimeline = (from: number, to: number) => call<ProjectStretch[]>("project_timeline", { from, to });
export const awayGaps = (from: number, to: number) => call<AwayGap[]>("away_gaps", { from, to });
export const awayEntries = (from: number, to: number) => call<AwayEntry[]>("away_entries", { from, to });
export const unansweredAway = (from: number, to: number) => call<AwayGap[]>("unanswered_away", { from, to });
export const answerAway = (start: number, end: number, label: string, projectId: number | null) =>
  call<{ id: number }>("answer_away", withProject({ start, end, label }, projectId));
export const dismissAway = (id: number) => call("dismiss_away", { id });
export const awaySettings = () => call<{ questionMinutes: number }>("away_settings");
export const setAwayQuestion = (minutes: number) => call("set_away_question", { minutes });

const on =
  <T>(event: string) =>
  (fn: (payload: T) => void): Unlisten =>
    bridge().listen(event, (payload) => fn(payload as T));

export const onTrackerState = on<TrackerState>("tracker://state");
export const onTheme = on<string>("theme");
export const onNavigate = on<string>("navigate");
export const onProjectsChanged = on<null>("projects://changed");
/** A stretch away to ask about, or null once it was answered elsewhere. */
export const onAwayQuestion = on<{ start: number; end: number } | null>("away://question");
export const onWindowMoved = on<{ x: number; y: number }>("window://moved");
export const startWindowDrag = () => bridge().windowRequest({ window: "start_drag" });

/** The text a host failure carries, without the "Error: " that String() would add. */
export function errorText(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

