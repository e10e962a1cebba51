import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";
import { Check, Clock, EyeOff, HardDrive, Pause, X } from "lucide-preact";
import { errorText, setTrackingConsent } from "./api";
import { useViewHeading } from "./components";
import { databasePath } from "./format";
import { platformWords } from "./words";

// The first screen: what is recorded, where it stays, and the consent that starts it.

const INFO = [
  {
    icon: Check,
    title: "What is tracked",
    bullets: [
      "The foreground application's name, executable path and icon",
      "When you switch apps, and how long each stays in front",
      "Idle time (no keyboard or mouse input), lock and sleep — never counted as activity",
    ],
  },
  {
    icon: EyeOff,
    title: "What is never collected",
    bullets: [
      "Window titles, document names, URLs or browsing history",
      "Keystrokes, clipboard, screenshots or screen contents",
      "Nothing is sent anywhere: no account, no cloud, no telemetry",
    ],
  },
] as const;

function InfoCard(props: { icon: typeof Check; title: string; children: ComponentChildren }) {
  const I = props.icon;
  return (
    <section class="card">
      <h2 class="info-title">
        <I size={16} />
        {props.title}
      </h2>
      <ul class="bullets">{props.children}</ul>
    </section>
  );
}

export function Welcome(props: { dataDir: string; onConsented: () => void }) {
  const heading = useViewHeading("Welcome");
  const words = platformWords();
  const [agreed, setAgreed] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const start = () => {
    setBusy(true);
    setTrackingConsent(true).then(
      () => props.onConsented(),
      (e: unknown) => {
        setError(`Could not save your choice: ${errorText(e)}`);
        setBusy(false);
      },
    );
  };

  return (
    <div class="page">
      <main class="column welcome">
        <div class="welcome-head">
          <div class="welcome-mark">
            <Clock size={22} />
          </div>
          <div>
            <h1 ref={heading} tabIndex={-1}>
              Welcome to Hourloom
            </h1>
            <p class="lead">See where your day went.</p>
          </div>
        </div>
        <p class="lead">
          Hourloom records which application is in the foreground and for how long, so you can see how your time was
          spent. Before it starts, here is exactly what that means.
        </p>
        {INFO.map((info) => (
          <InfoCard key={info.title} icon={info.icon} title={info.title}>
            {info.bullets.map((b) => (
              <li key={b}>{b}</li>
            ))}
          </InfoCard>
        ))}
        <InfoCard icon={HardDrive} title="Where your data lives">
          <li>
            A local SQLite database on {words.thisDevice}:
            <code class="code">{databasePath(props.dataDir)}</code>
          </li>
          <li>You can exclude apps or delete any range of data in Settings</li>
        </InfoCard>
        <InfoCard icon={Pause} title="You stay in control">
          <li>Pause anytime from the dashboard or the tray icon</li>
          <li>Closing the window keeps Hourloom in the tray; quit from the tray menu</li>
          <li>You can withdraw consent in Settings, which stops tracking immediately</li>
        </InfoCard>
        <label class="card consent">
          <input type="checkbox" checked={agreed} onChange={(e) => setAgreed(e.currentTarget.checked)} />
          <span>
            I understand what Hourloom tracks and agree to start recording my application usage on this computer.
          </span>
        </label>
        {error !== null && (
          <div class="error-line" role="alert">
            {error}
          </div>
        )}
        <div class="actions">
          <button type="button" class="primary-btn" disabled={!agreed || busy} onClick={start}>
            Start tracking
          </button>
          <span class="note">
            <X size={12} /> Without consent, nothing is recorded.
          </span>
        </div>
      </main>
    </div>
  );
}
