// A window's page is released while the window stays hidden, and reloaded
// after its process fails; the user still expects the window back as they
// left it. The page tells its host what it shows whenever that changes, and
// the host hands the last report to the window's next page in its start
// script. What comes back is read as untrusted: anything unknown is dropped.
import type { RefObject } from "preact";
import { useEffect } from "preact/hooks";
import { bridge, type Bridge } from "./bridge";
import { PERIODS, type Period } from "./analyticsData";
import { parseDateInput, startOfDay, toDateInput } from "./format";

export type View = "dashboard" | "analytics" | "settings";
export const VIEWS: readonly View[] = ["dashboard", "analytics", "settings"];

export interface ViewState {
  view: View;
  /** The dashboard's chosen day as a local date; absent while it shows today, so it comes back on the new today. */
  day?: string;
  /** The analytics range (365: the year). */
  range?: Period;
  /** How far the view was scrolled, in CSS pixels. */
  scroll?: number;
}

/** The state a host handed over, cleaned; the dashboard when there is none. */
export function readViewState(value: unknown): ViewState {
  const state: ViewState = { view: "dashboard" };
  if (!value || typeof value !== "object" || Array.isArray(value)) return state;
  const v = value as Record<string, unknown>;
  if (typeof v.view === "string" && (VIEWS as readonly string[]).includes(v.view)) state.view = v.view as View;
  if (typeof v.day === "string" && parseDateInput(v.day)) state.day = v.day;
  if (typeof v.range === "number" && (PERIODS as readonly number[]).includes(v.range)) state.range = v.range as Period;
  if (typeof v.scroll === "number" && Number.isFinite(v.scroll) && v.scroll > 0) state.scroll = Math.round(v.scroll);
  return state;
}

/** The kept day (a local date), if it is a day the dashboard can show today; otherwise today. */
export function restoredDay(kept: string | undefined, today: Date, first: Date): Date {
  const day = kept === undefined ? null : parseDateInput(kept);
  if (!day || day.getTime() > today.getTime() || day.getTime() < first.getTime()) return startOfDay(today);
  return day;
}

/** The dashboard's day as the state keeps it: nothing for today. */
export function dayField(day: Date, today: Date): string | undefined {
  return day.getTime() === startOfDay(today).getTime() ? undefined : toDateInput(day);
}

type Fields = Partial<Omit<ViewState, "view">>;

export interface ViewStateKeeper {
  /** What the page started from: used once, by the first view of its kind. */
  restored: ViewState;
  /** The restored value of a view's own field, the first time that view asks; afterwards nothing. */
  take<K extends keyof Fields>(view: View, key: K): ViewState[K] | undefined;
  /**
   * A view's choice as it last left it in this page (the dashboard's day, the
   * analytics range), or else as restored: a view shown again is as it was.
   */
  kept<K extends keyof Fields>(view: View, key: K): ViewState[K] | undefined;
  /** The view now shown. */
  show(view: View): void;
  /** A field of a view changed; it counts while that view is shown. */
  set(view: View, patch: Fields): void;
}

export function createViewStateKeeper(host: Pick<Bridge, "viewState" | "windowRequest">): ViewStateKeeper {
  const restored = readViewState(host.viewState);
  const taken = new Set<string>();
  let shown = restored.view;
  // Each view's own fields, so that a view and its parent may report in either order.
  const fields = new Map<View, Fields>();
  let sent = JSON.stringify(restored);
  let queued = false;
  // Changes made in one render go out as one message, and only when they change what the host has.
  const send = () => {
    if (queued) return;
    queued = true;
    queueMicrotask(() => {
      queued = false;
      const state: ViewState = { view: shown, ...fields.get(shown) };
      const text = JSON.stringify(state);
      if (text === sent) return;
      sent = text;
      host.windowRequest({ window: "view_state", state }).catch(() => undefined);
    });
  };
  return {
    restored,
    take(view, key) {
      if (restored.view !== view || taken.has(key)) return undefined;
      taken.add(key);
      return restored[key];
    },
    kept(view, key) {
      const own = fields.get(view);
      return own ? (own[key] as ViewState[typeof key] | undefined) : this.take(view, key);
    },
    show(view) {
      shown = view;
      send();
    },
    set(view, patch) {
      const next: Fields = { ...fields.get(view), ...patch };
      for (const key of Object.keys(next) as (keyof Fields)[]) if (next[key] === undefined) delete next[key];
      fields.set(view, next);
      send();
    },
  };
}

let shared: ViewStateKeeper | undefined;

export function viewState(): ViewStateKeeper {
  return (shared ??= createViewStateKeeper(bridge()));
}

// How long a restored scroll position waits for the view's content (lists
// that load after it) to grow tall enough to reach it.
const SCROLL_WAIT_MS = 5000;
const SCROLL_REPORT_MS = 250;
// What the user does to move a view themselves.
const USER_MOVES = ["wheel", "pointerdown", "keydown", "touchstart"] as const;

/** Keeps the scroll position of a view's scrolling element, and puts a restored one back once the content allows it. */
export function useKeptScroll(view: View, page: RefObject<HTMLElement>) {
  useEffect(() => {
    const element = page.current;
    if (!element) return undefined;
    const keeper = viewState();
    let target = keeper.take(view, "scroll");
    let timer: ReturnType<typeof setTimeout> | undefined;
    const stopWaiting = () => {
      target = undefined;
      observer?.disconnect();
    };
    const apply = () => {
      if (target === undefined) return;
      element.scrollTop = target;
      if (Math.abs(element.scrollTop - target) <= 1) stopWaiting();
    };
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(apply) : undefined;
    if (target !== undefined) {
      for (const child of Array.from(element.children)) observer?.observe(child);
      apply();
      setTimeout(stopWaiting, SCROLL_WAIT_MS);
    }
    const onScroll = () => {
      clearTimeout(timer);
      timer = setTimeout(() => keeper.set(view, { scroll: Math.round(element.scrollTop) || undefined }), SCROLL_REPORT_MS);
    };
    // The user's own scrolling wins over a position still waiting for content.
    const userMoved = () => stopWaiting();
    element.addEventListener("scroll", onScroll, { passive: true });
    for (const type of USER_MOVES) element.addEventListener(type, userMoved, { passive: true });
    return () => {
      clearTimeout(timer);
      stopWaiting();
      element.removeEventListener("scroll", onScroll);
      for (const type of USER_MOVES) element.removeEventListener(type, userMoved);
    };
  }, [view, page]);
}
