import type { TrackerState } from "./api";

// The words for a tracker status, shared by the dashboard's pill and the widget.
// "off" is the widget's own state for a tracker without consent.
export const STATUS_WORDS: Readonly<Record<string, string>> = {
  active: "Tracking",
  idle: "Idle",
  paused: "Paused",
  locked: "Locked",
  excluded: "Excluded app",
  unknown: "Waiting",
  off: "Tracking off",
};

export function statusWord(status: string): string {
  return Object.hasOwn(STATUS_WORDS, status) ? STATUS_WORDS[status]! : "";
}

/** The dashboard pill: the status, and the application while tracking. */
export function pillText(state: TrackerState): string {
  const status = state.status ?? "unknown";
  if (status === "active" && state.appName) return `Tracking · ${state.appName}`;
  return statusWord(status);
}
