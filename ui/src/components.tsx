import type { ComponentChildren, FunctionComponent } from "preact";
import type { LucideProps } from "lucide-preact";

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

export function StatCard(props: { label: string; icon?: Icon; value: string; sub?: string | undefined }) {
  const I = props.icon;
  return (
    <section class="card">
      <div class="stat-label">
        {I && <I size={14} />}
        <span class="truncate">{props.label}</span>
      </div>
      <div class="stat-value truncate" title={props.value}>
        {props.value}
      </div>
      {props.sub !== undefined && <div class="stat-sub truncate">{props.sub}</div>}
    </section>
  );
}

export function ErrorNotice(props: { error: string | null }) {
  return props.error === null ? null : <div class="notice">Couldn't load data: {props.error}</div>;
}
