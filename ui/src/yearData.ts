// The year at a glance: the last twelve months of daily totals laid out as a
// calendar of weeks (columns) and weekdays (rows, Monday first).
import { addDays, localDate, startOfDay } from "./format";

/** The first day of the twelve months that end with `today`: the day after the same date a year before. */
export function yearStart(today: Date): Date {
  return addDays(localDate(today.getFullYear() - 1, today.getMonth(), today.getDate()), 1);
}

/** The local midnights that bound each day from `yearStart` through today: one `range_totals` call. */
export function yearBounds(today: Date): number[] {
  const bounds: number[] = [];
  const first = yearStart(today);
  const end = addDays(startOfDay(today), 1).getTime();
  for (let k = 0; ; k++) {
    const t = addDays(first, k).getTime();
    bounds.push(t);
    if (t >= end) return bounds;
  }
}

/** Monday 0 … Sunday 6. */
export const weekdayIndex = (d: Date) => (d.getDay() + 6) % 7;

export interface YearDay {
  date: Date;
  seconds: number;
  /** 0 for nothing, else 1–4 by its share of the busiest day. */
  level: number;
  week: number;
  weekday: number;
}

/** Shade of a day's total: nothing apart, then four even steps up to the busiest day. */
export function level(seconds: number, busiest: number): number {
  if (seconds <= 0 || busiest <= 0) return 0;
  return Math.min(4, Math.max(1, Math.ceil((seconds / busiest) * 4)));
}

/** The days of the answer, each placed in its week's column and weekday's row. */
export function yearDays(bounds: readonly number[], totals: readonly number[]): YearDay[] {
  const first = bounds[0];
  if (first === undefined) return [];
  const lead = weekdayIndex(new Date(first));
  const busiest = Math.max(0, ...totals);
  return totals.map((seconds, i) => {
    const date = new Date(bounds[i]!);
    return { date, seconds, level: level(seconds, busiest), week: Math.floor((lead + i) / 7), weekday: weekdayIndex(date) };
  });
}

/** The busiest days, most time first (the earlier of equal days first); days without time never. */
export function busiestDays(days: readonly YearDay[], count: number): YearDay[] {
  return days
    .filter((d) => d.seconds > 0)
    .sort((a, b) => b.seconds - a.seconds || a.date.getTime() - b.date.getTime())
    .slice(0, count);
}

/** The week's shape: the average time of each weekday, Monday first, over the days of the range. */
export function weekShape(days: readonly YearDay[]): number[] {
  const sums = Array<number>(7).fill(0);
  const counts = Array<number>(7).fill(0);
  for (const d of days) {
    sums[d.weekday]! += d.seconds;
    counts[d.weekday]! += 1;
  }
  return sums.map((s, i) => (counts[i] ? s / counts[i]! : 0));
}

/** A duration as it is read out: "6 h 12 min", "42 min", "under 1 min", "nothing". */
export function spokenDuration(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds)) || 0;
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  if (h > 0) return `${h} h ${m} min`;
  if (m > 0) return `${m} min`;
  return s > 0 ? "under 1 min" : "nothing";
}

/** A day's name for screen readers and tooltips: "Tuesday, 3 March: 6 h 12 min". */
export function dayName(date: Date, seconds: number, locale?: string): string {
  const weekday = date.toLocaleDateString(locale, { weekday: "long" });
  const month = date.toLocaleDateString(locale, { month: "long" });
  return `${weekday}, ${date.getDate()} ${month}: ${spokenDuration(seconds)}`;
}

/** Where an arrow key moves in the calendar: a day up or down, a week left or right; Home and End the ends. */
export function stepDay(index: number, count: number, key: string): number | undefined {
  const moves: Record<string, number> = { ArrowUp: -1, ArrowDown: 1, ArrowLeft: -7, ArrowRight: 7 };
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  const move = moves[key];
  if (move === undefined) return undefined;
  const next = index + move;
  return next < 0 || next >= count ? index : next;
}
