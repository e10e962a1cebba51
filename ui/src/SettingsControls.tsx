import { createContext, type ComponentChildren } from "preact";
import { useContext, useEffect, useRef, useState } from "preact/hooks";
import { Card } from "./components";

export const CONFIRM_WINDOW_MS = 4000;

/** The last success message or error, and the control it belongs to. */
export type Feedback = { text: string; at: string } | null;
export const FeedbackContext = createContext<Feedback>(null);

/**
 * Feedback is shown beside the control that caused it, so that it is in view on
 * a long page; the page's live region reads it out.
 */
export function FeedbackLine(props: { at: string }) {
  const feedback = useContext(FeedbackContext);
  if (feedback?.at !== props.at) return null;
  return (
    <div class={`feedback ${feedback.text.startsWith("Error: ") ? "error" : ""}`} data-testid="status-message">
      {feedback.text}
    </div>
  );
}

export function Switch(props: {
  checked: boolean;
  label: string;
  onToggle: (next: boolean) => void;
  tabIndex?: number;
  cell?: string;
}) {
  return (
    <button
      type="button"
      role="switch"
      class="switch"
      aria-checked={props.checked}
      aria-label={props.label}
      tabIndex={props.tabIndex}
      data-cell={props.cell}
      onClick={() => props.onToggle(!props.checked)}
    />
  );
}

export function Segmented<T extends string>(props: {
  options: { value: T; label: string }[];
  value: string;
  label: string;
  onChoose: (v: T) => void;
}) {
  return (
    <div class="segmented" role="group" aria-label={props.label}>
      {props.options.map((o) => (
        <button
          type="button"
          key={o.value}
          aria-pressed={o.value === props.value}
          onClick={() => props.onChoose(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

/**
 * `name` is the unarmed button's accessible name where its label alone does not
 * say what it acts on (one of several "Forget" buttons); `busy` keeps it
 * focusable but unusable while its action runs.
 */
export function ConfirmButton(props: {
  label: string;
  armedLabel: string;
  name?: string;
  disabled?: boolean;
  busy?: boolean;
  onConfirm: () => void;
}) {
  const [armed, setArmed] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const click = () => {
    if (props.disabled || props.busy) return;
    clearTimeout(timer.current);
    if (armed) {
      setArmed(false);
      props.onConfirm();
    } else {
      setArmed(true);
      timer.current = setTimeout(() => setArmed(false), CONFIRM_WINDOW_MS);
    }
  };
  const disarm = (e: KeyboardEvent) => {
    if (e.key !== "Escape" || !armed) return;
    e.preventDefault();
    clearTimeout(timer.current);
    setArmed(false);
  };
  return (
    <>
      <button
        type="button"
        class={`confirm-btn ${armed ? "armed" : ""}`}
        aria-label={armed ? undefined : props.name}
        aria-disabled={props.busy || undefined}
        disabled={props.disabled}
        onClick={click}
        onKeyDown={disarm}
      >
        {armed ? props.armedLabel : props.label}
      </button>
      {/* The label's change alone is not read out by every screen reader. */}
      <span class="visually-hidden" role="status">
        {armed ? `${props.armedLabel} Press again within ${CONFIRM_WINDOW_MS / 1000} seconds to confirm, or Escape to cancel.` : ""}
      </span>
    </>
  );
}

/** A labelled control; `at` names it for the feedback shown below it. */
export function Row(props: { label: string; hint?: string; at?: string; children: ComponentChildren }) {
  return (
    <div class="row">
      <div>
        <div class="row-label">{props.label}</div>
        {props.hint && <div class="row-hint">{props.hint}</div>}
      </div>
      <div class="row-control">{props.children}</div>
      {props.at && <FeedbackLine at={props.at} />}
    </div>
  );
}

export function Section(props: { title: string; children: ComponentChildren }) {
  return (
    <Card title={props.title}>
      <div class="rows">{props.children}</div>
    </Card>
  );
}

// A native select shows the user's pick at once; put the host's value back
// until the host has accepted the change.
export function chosen(e: Event, shown: string): string {
  const select = e.currentTarget as HTMLSelectElement;
  const value = select.value;
  select.value = shown;
  return value;
}

