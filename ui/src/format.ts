// Local calendar days, formatting and colours: everything views compute from the
// host's numbers without asking the host.

// ---- Local calendar days -------------------------------------------------

// `new Date(y, m, d)` reads years 0 to 99 as 1900 to 1999; every local date is
// built through here so that a typed year 0001 stays year 1.
export function localDate(year: number, monthIndex: number, day: number): Date {
  const date = new Date(2000, 0, 1);
  date.setFullYear(year, monthIndex, day);
  return date;
}

export function startOfDay(date: Date): Date {
  return localDate(date.getFullYear(), date.getMonth(), date.getDate());
}

export function addDays(date: Date, n: number): Date {
  return localDate(date.getFullYear(), date.getMonth(), date.getDate() + n);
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
  const match = /^(\d{4,})-(\d{2})-(\d{2})$/.exec(value);
  if (!match) return null;
  const [y, m, d] = [Number(match[1]), Number(match[2]), Number(match[3])];
  if (y < 1) return null;
  const date = localDate(y, m - 1, d);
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

/** The viewed day's title; a day outside the current year also names its year. */
export function dayLabel(date: Date, now: Date, locale?: string): string {
  if (sameDay(date, now)) return "Today";
  if (sameDay(date, addDays(now, -1))) return "Yesterday";
  const options: Intl.DateTimeFormatOptions = { weekday: "long", month: "short", day: "numeric" };
  if (date.getFullYear() !== now.getFullYear()) options.year = "numeric";
  return date.toLocaleDateString(locale, options);
}

/** The full date, for names read aloud and tooltips. */
export function longDate(date: Date, locale?: string): string {
  return date.toLocaleDateString(locale, { weekday: "long", year: "numeric", month: "long", day: "numeric" });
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
