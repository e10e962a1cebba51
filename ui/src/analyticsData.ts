import type { AppTotal, RangeSummary } from "./api";

export type RangeLength = 7 | 14 | 30;
export const RANGES: readonly RangeLength[] = [7, 14, 30];
/** The year at a glance, kept in the view state as a range of 365. */
export const YEAR = 365;
export type Period = RangeLength | typeof YEAR;
export const PERIODS: readonly Period[] = [...RANGES, YEAR];

/** Hours with one decimal, as the charts draw them. */
export const hours = (seconds: number) => Math.round((seconds / 3600) * 10) / 10;

export function dayAxisLabel(ms: number, n: RangeLength, locale?: string): string {
  const options: Intl.DateTimeFormatOptions =
    n === 7 ? { weekday: "short", day: "numeric" } : { day: "numeric", month: "short" };
  return new Date(ms).toLocaleDateString(locale, options);
}

/**
 * One column per day, one series per category in the host's ranking; a day
 * without a category gets null there so that no segment is drawn.
 */
export function dailyStack(summary: RangeSummary, n: RangeLength, locale?: string) {
  const series = summary.categories.map((c) => c.name);
  return {
    labels: summary.days.map((d) => dayAxisLabel(d.from, n, locale)),
    series,
    values: series.map((name) =>
      summary.days.map((d) => (Object.hasOwn(d.categories, name) ? hours(d.categories[name]!) : null)),
    ),
  };
}

/** The average active day: each hour's total divided by the days that had any activity. */
export function hourOfDayAverage(summary: RangeSummary) {
  const days = Math.max(1, summary.activeDays);
  return {
    labels: summary.hourOfDay.map((_, h) => String(h).padStart(2, "0")),
    values: summary.hourOfDay.map((s) => hours(s / days)),
    // What the tooltip and the table read: the bars are rounded to a tenth of an hour.
    seconds: summary.hourOfDay.map((s) => s / days),
  };
}

export function topApps(summary: RangeSummary): (AppTotal & { value: number })[] {
  return summary.apps.slice(0, 10).map((a) => ({ ...a, value: hours(a.seconds) }));
}
