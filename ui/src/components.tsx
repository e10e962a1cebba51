import type { ComponentChildren, FunctionComponent, RefObject } from "preact";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { Pause, Play, type LucideProps } from "lucide-preact";
import { errorText, setTrackingPaused } from "./api";

type Icon = FunctionComponent<LucideProps>;

export function IconButton(props: {
  label: string;
  icon: Icon;
  onClick: () => void;
  disabled?: boolean;
  class?: string;
  size?: number;
  busy?: boolean;
}) {
  const { label, icon: I, onClick, disabled, size = 16 } = props;
  return (
    <button
      type="button"
      class={`icon-btn ${props.class ?? ""}`}
      title={label}
      aria-label={label}
      aria-busy={props.busy || undefined}
      disabled={disabled}
      onClick={onClick}
    >
      <I size={size} />
    </button>
  );
}

export function Card(props: { title?: string; children: ComponentChildren; class?: string }) {
  return (
    <section class={`card ${props.class ?? ""}`}>
      {props.title && <h2 class="card-title">{props.title}</h2>}
      {props.children}
    </section>
  );
}

// A word longer than this ("Communication") does not fit a quarter of a
// narrow window at the card's size; it is drawn smaller rather than cut.
const LONG_WORD = 10;

/** `wrap` lets a long value (an application's name) take more lines instead of being cut. */
export function StatCard(props: { label: string; icon?: Icon; value: string; sub?: string | undefined; wrap?: boolean }) {
  const I = props.icon;
  const long = props.wrap && props.value.split(/\s+/).some((word) => [...word].length > LONG_WORD);
  return (
    <section class="card">
      <div class="stat-label">
        {I && <I size={14} />}
        <span class="truncate">{props.label}</span>
      </div>
      <div class={`stat-value ${props.wrap ? "wrap" : "truncate"} ${long ? "long" : ""}`} title={props.value}>
        {props.value}
      </div>
      {props.sub !== undefined && (
        <div class="stat-sub truncate" title={props.sub}>
          {props.sub}
        </div>
      )}
    </section>
  );
}

const timeOfDay = (ms: number) => new Date(ms).toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", second: "2-digit" });

/**
 * A failed load: the host's text, and Retry where the view can ask again. A
 * retry that fails again says when it tried, so the alert is read out anew.
 */
export function ErrorNotice(props: { error: string | null; onRetry?: () => unknown; prefix?: string }) {
  const [retrying, setRetrying] = useState(false);
  const [triedAt, setTriedAt] = useState<number | null>(null);
  useEffect(() => {
    if (props.error === null) setTriedAt(null);
  }, [props.error]);
  if (props.error === null) return null;
  const retry = () => {
    if (retrying || !props.onRetry) return;
    setRetrying(true);
    void Promise.resolve(props.onRetry())
      .catch(() => undefined)
      .finally(() => {
        setRetrying(false);
        setTriedAt(Date.now());
      });
  };
  return (
    <div class="notice" role="alert" data-testid="error-notice">
      <span>
        {props.prefix ?? "Couldn't load data: "}
        {props.error}
        {triedAt !== null && !retrying && <span class="notice-time">{` (tried again at ${timeOfDay(triedAt)})`}</span>}
      </span>
      {props.onRetry && (
        <button type="button" class="text-btn" aria-disabled={retrying} onClick={retry}>
          {retrying ? "Retrying…" : "Retry"}
        </button>
      )}
    </div>
  );
}

// The tracker's answer can take most of a second; until it comes the button
// shows where it is going, marked as busy, and settles on the host's state.
const PAUSE_SETTLE_MS = 3000;

export function PauseButton(props: {
  paused: boolean;
  class: string;
  size?: number;
  onError?: (text: string) => void;
}) {
  const [pending, setPending] = useState<boolean | null>(null);
  useEffect(() => {
    if (pending === null) return undefined;
    if (pending === props.paused) {
      setPending(null);
      return undefined;
    }
    const timer = setTimeout(() => setPending(null), PAUSE_SETTLE_MS);
    return () => clearTimeout(timer);
  }, [pending, props.paused]);
  const paused = pending ?? props.paused;
  const label = paused ? "Resume tracking" : "Pause tracking";
  const press = () => {
    if (pending !== null) return;
    const next = !props.paused;
    setPending(next);
    setTrackingPaused(next).catch((e: unknown) => {
      setPending(null);
      props.onError?.(errorText(e));
    });
  };
  return (
    <IconButton
      class={`${props.class} ${pending !== null ? "pending" : ""}`}
      label={label}
      busy={pending !== null}
      icon={paused ? Play : Pause}
      size={props.size ?? 14}
      onClick={press}
    />
  );
}

/**
 * The numbers a chart draws, as a table only screen readers see: the text
 * alternative of a picture made of bars.
 */
// A table of a busy day has hundreds of rows: they are drawn again only when they change.
function TableBody(props: { rows: (string | number)[][] }) {
  const { rows } = props;
  return useMemo(
    () => (
      <tbody>
        {rows.map((row, i) => (
          <tr key={i}>
            {row.map((cell, j) =>
              j === 0 ? (
                <th key={j} scope="row">
                  {cell}
                </th>
              ) : (
                <td key={j}>{cell}</td>
              ),
            )}
          </tr>
        ))}
      </tbody>
    ),
    [rows],
  );
}

export function DataTable(props: { caption: string; head: string[]; rows: (string | number)[][] }) {
  // A table grows to its content whatever its width says; the clipped box
  // around it keeps long names from widening the page.
  return (
    <div class="visually-hidden">
      <table>
        <caption>{props.caption}</caption>
        <thead>
          <tr>
            {props.head.map((h) => (
              <th key={h} scope="col">
                {h}
              </th>
            ))}
          </tr>
        </thead>
        <TableBody rows={props.rows} />
      </table>
    </div>
  );
}

// Focus moves to a newly shown view's heading so that keyboard and screen
// reader users land at its top; the first view of a window keeps the browser's
// own start.
let viewsShown = 0;

/** Names the view in the window title and takes focus when the view replaces another. */
export function useViewHeading(title: string) {
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    document.title = title === "Hourloom" ? "Hourloom" : `${title} – Hourloom`;
    if (viewsShown++ > 0) heading.current?.focus();
  }, [title]);
  return heading;
}

function unusable(element: HTMLElement): boolean {
  return !element.isConnected || element.closest("[inert]") !== null || element.matches(":disabled");
}

/**
 * Where focus goes when the control holding it goes away or becomes unusable:
 * an element, null for the view's heading, or "wait" while the replacement is
 * still being drawn.
 */
export type FocusFinder = (lost: HTMLElement, root: HTMLElement) => HTMLElement | null | "wait";

// The controls a keyboard can land on.
const FOCUSABLE = "button, input, select, textarea, [tabindex]:not([tabindex='-1'])";

/** The first control in `area` that can take focus, if the area is still shown. */
function firstUsable(area: HTMLElement | null): HTMLElement | null {
  if (!area?.isConnected) return null;
  return Array.from(area.querySelectorAll<HTMLElement>(FOCUSABLE)).find((e) => !unusable(e)) ?? null;
}

/**
 * Keeps keyboard focus inside the view when its control goes away (a Retry
 * that worked, "Today" once today shows, a row that left a filtered list) or
 * is made inert while other content loads: focus moves to the replacement
 * `find` names, else to the first usable control of the settings row it was
 * in, else to the view's heading; never to the page's body.
 */
export function useFocusKeeper(root: RefObject<HTMLElement>, heading: RefObject<HTMLElement>, find?: FocusFinder) {
  const finder = useRef(find);
  finder.current = find;
  useEffect(() => {
    const view = root.current;
    if (!view) return undefined;
    let last: HTMLElement | null = null;
    let lastRow: HTMLElement | null = null;
    let lost = false;
    let frame = 0;
    const rescue = () => {
      frame = 0;
      const active = document.activeElement;
      if (!last || !lost) return;
      // An element made inert may hold focus until the browser's next update.
      const held = active !== null && active !== document.body && !(active === last && unusable(last));
      if (held) {
        lost = false;
        return;
      }
      const found = finder.current?.(last, view) ?? null;
      if (found === "wait") return;
      const target =
        found && !unusable(found) ? found : unusable(last) ? firstUsable(lastRow) ?? heading.current : last;
      lost = false;
      target?.focus();
    };
    const onFocusIn = (e: FocusEvent) => {
      if (e.target instanceof HTMLElement && view.contains(e.target)) {
        last = e.target;
        lastRow = e.target.closest<HTMLElement>(".row");
      }
    };
    const observer = new MutationObserver(() => {
      // Browsers move focus off an inert or disabled element only at their next
      // update, so look once the frame is drawn.
      if (last && unusable(last)) lost = true;
      if (lost && !frame) frame = requestAnimationFrame(rescue);
    });
    observer.observe(view, { childList: true, subtree: true, attributes: true, attributeFilter: ["inert", "disabled"] });
    document.addEventListener("focusin", onFocusIn);
    return () => {
      observer.disconnect();
      cancelAnimationFrame(frame);
      document.removeEventListener("focusin", onFocusIn);
    };
  }, [root, heading]);
}
