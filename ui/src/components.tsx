import type { ComponentChildren, FunctionComponent } from "preact";
import { useEffect, useRef } from "preact/hooks";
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
}) {
  const { label, icon: I, onClick, disabled, size = 16 } = props;
  return (
    <button
      type="button"
      class={`icon-btn ${props.class ?? ""}`}
      title={label}
      aria-label={label}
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

/** `wrap` lets a long value (an application's name) take more lines instead of being cut. */
export function StatCard(props: { label: string; icon?: Icon; value: string; sub?: string | undefined; wrap?: boolean }) {
  const I = props.icon;
  return (
    <section class="card">
      <div class="stat-label">
        {I && <I size={14} />}
        <span class="truncate">{props.label}</span>
      </div>
      <div class={`stat-value ${props.wrap ? "wrap" : "truncate"}`} title={props.value}>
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

/** A failed load: the host's text, and Retry where the view can ask again. */
export function ErrorNotice(props: { error: string | null; onRetry?: () => void; prefix?: string }) {
  if (props.error === null) return null;
  return (
    <div class="notice" role="alert" data-testid="error-notice">
      <span>
        {props.prefix ?? "Couldn't load data: "}
        {props.error}
      </span>
      {props.onRetry && (
        <button type="button" class="text-btn" onClick={props.onRetry}>
          Retry
        </button>
      )}
    </div>
  );
}

export function PauseButton(props: {
  paused: boolean;
  class: string;
  size?: number;
  onError?: (text: string) => void;
}) {
  const label = props.paused ? "Resume tracking" : "Pause tracking";
  return (
    <IconButton
      class={props.class}
      label={label}
      icon={props.paused ? Play : Pause}
      size={props.size ?? 14}
      // The button follows the host's next state report, not the click.
      onClick={() =>
        void setTrackingPaused(!props.paused).catch((e: unknown) => props.onError?.(errorText(e)))
      }
    />
  );
}

/**
 * The numbers a chart draws, as a table only screen readers see: the text
 * alternative of a picture made of bars.
 */
export function DataTable(props: { caption: string; head: string[]; rows: (string | number)[][] }) {
  return (
    <table class="visually-hidden">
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
      <tbody>
        {props.rows.map((row, i) => (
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
    </table>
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
