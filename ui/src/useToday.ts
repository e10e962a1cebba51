import { useEffect, useState } from "preact/hooks";
import { addDays, startOfDay } from "./format";

// Timers run late after sleep and may be throttled in a hidden window, so the
// date is also checked when the page is shown again, and at least hourly.
const LONGEST_WAIT_MS = 3_600_000;

/** Local midnight of the current day; changes when the local date does. */
export function useToday(): Date {
  const [today, setToday] = useState(() => startOfDay(new Date()));
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const check = () => {
      clearTimeout(timer);
      const now = new Date();
      const start = startOfDay(now);
      setToday((known) => (known.getTime() === start.getTime() ? known : start));
      const untilMidnight = addDays(now, 1).getTime() - now.getTime();
      timer = setTimeout(check, Math.min(LONGEST_WAIT_MS, untilMidnight + 50));
    };
    check();
    document.addEventListener("visibilitychange", check);
    return () => {
      clearTimeout(timer);
      document.removeEventListener("visibilitychange", check);
    };
  }, []);
  return today;
}
