import { useEffect, useState } from "preact/hooks";
import { onTrackerState, trackerState, type TrackerState } from "./api";

/** The tracker's state: asked for once, then kept current by the host's pushes. */
export function useTrackerState(): TrackerState | null {
  const [tracker, setTracker] = useState<TrackerState | null>(null);
  useEffect(() => {
    let pushed = false;
    // A pushed state is newer than the answer to an earlier question.
    trackerState().then(
      (s) => pushed || setTracker(s),
      () => undefined,
    );
    return onTrackerState((s) => {
      pushed = true;
      setTracker(s);
    });
  }, []);
  return tracker;
}
