import { useState } from "preact/hooks";
import {
  chooseSyncFolder,
  errorText,
  forgetComputer,
  rememberComputer,
  setComputerName,
  setSyncFolder,
  syncNow,
  type SyncStatus,
} from "./api";
import { formatClock, longDate } from "./format";
import type { Run } from "./Settings";
import { ConfirmButton, Row } from "./SettingsControls";

const PLATFORMS: Record<string, string> = { linux: "Linux", windows: "Windows" };

/** When a computer's file was last read, or why its newest one was not. */
function readText(readAt: number, problem: string): string {
  if (problem) return `Not read: ${problem}`;
  if (readAt === 0) return "Not read yet";
  return `Last read ${longDate(new Date(readAt))}, ${formatClock(readAt)}`;
}

/** The host's lower-case reason as a line of its own. */
function sentence(text: string): string {
  return `${text.charAt(0).toUpperCase()}${text.slice(1)}.`;
}

/** Settings › Data: the sync folder, this computer's name and the other computers found there. */
export function SyncRows(props: {
  status: SyncStatus | null;
  run: Run;
  say: (at: string, text: string) => void;
  clear: (at: string) => void;
  onChanged: () => void;
}) {
  const { status, run } = props;
  const [folder, setFolder] = useState<string | null>(null);
  const [name, setName] = useState<string | null>(null);
  const [choosing, setChoosing] = useState(false);
  if (!status) return null;
  const folderText = folder ?? status.folder ?? "";
  const nameText = name ?? status.name;
  // A sync round after every change, so the list shows what the folder holds now.
  const thenSync = (action: () => Promise<unknown>) => () => action().then(() => syncNow());
  const refreshed = () => {
    setFolder(null);
    setName(null);
    props.onChanged();
  };
  // The system's folder chooser; the host checks the folder as it checks a typed one.
  const choose = () => {
    setChoosing(true);
    props.clear("sync-folder");
    chooseSyncFolder()
      .then(async (chosen) => {
        // A cancelled chooser changes nothing and says nothing.
        if (!chosen) return;
        refreshed();
        await syncNow();
        props.onChanged();
        props.say("sync-folder", "Sync folder set");
      })
      .catch((e: unknown) => props.say("sync-folder", `Error: ${errorText(e)}`))
      .finally(() => setChoosing(false));
  };

  return (
    <>
      <Row
        label="Sync folder"
        at="sync-folder"
        hint="A folder your sync tool (Syncthing, OneDrive, Dropbox, Nextcloud, a network share) keeps in step. Each computer writes only its own file there. Times are shown on this computer's days: when another computer is in a different time zone, its evening can land on this computer's next day."
      >
        <input
          class="text-field mono"
          aria-label="Sync folder"
          placeholder="Off"
          value={folderText}
          onInput={(e) => setFolder(e.currentTarget.value)}
        />
        <button type="button" class="secondary-btn" disabled={choosing} onClick={choose}>
          Choose…
        </button>
        <button
          type="button"
          class="secondary-btn"
          disabled={folderText.trim() === "" || folderText === status.folder}
          onClick={() => run("sync-folder", thenSync(() => setSyncFolder(folderText.trim())), refreshed, "Sync folder set")}
        >
          Use folder
        </button>
        {status.folder && (
          <button
            type="button"
            class="secondary-btn"
            onClick={() => run("sync-folder", () => setSyncFolder(""), refreshed, "Sync turned off")}
          >
            Turn off
          </button>
        )}
        {status.folder && status.problem && (
          <span class="error-line" data-testid="sync-problem">
            {sentence(status.problem)}
          </span>
        )}
      </Row>
      <Row label="This computer's name" at="computer-name" hint="How the other computers list this one.">
        <input
          class="text-field"
          aria-label="This computer's name"
          value={nameText}
          onInput={(e) => setName(e.currentTarget.value)}
        />
        <button
          type="button"
          class="secondary-btn"
          disabled={nameText.trim() === "" || nameText === status.name}
          onClick={() => run("computer-name", thenSync(() => setComputerName(nameText)), refreshed, "Name saved")}
        >
          Save
        </button>
      </Row>
      {status.folder && (
        <Row label="Other computers" at="computers" hint="Forget hides a computer's data until it writes again.">
          {status.computers.length === 0 ? (
            <span class="small-muted" data-testid="no-computers">
              None found in the folder yet.
            </span>
          ) : (
            <ul class="computer-list" data-testid="computers">
              {status.computers.map((c) => (
                <li key={c.identity} data-testid="computer">
                  <strong>{c.name || "Unnamed computer"}</strong>
                  <span class="small-muted">{` · ${PLATFORMS[c.platform] ?? "Other"} · `}</span>
                  <span class="small-muted">{c.hidden ? "Forgotten" : readText(c.readAt, c.problem)}</span>
                  {c.hidden && (
                    <button
                      type="button"
                      class="secondary-btn"
                      data-testid="remember-computer"
                      onClick={() => run("computers", () => rememberComputer(c.identity), props.onChanged, "Shown again")}
                    >
                      Show again
                    </button>
                  )}
                  {!c.hidden && (
                    <ConfirmButton
                      label="Forget"
                      armedLabel={`Forget ${c.name || "it"}?`}
                      onConfirm={() => run("computers", () => forgetComputer(c.identity, false), props.onChanged, "Forgotten")}
                    />
                  )}
                  <ConfirmButton
                    label="Forget for good"
                    armedLabel="Hide it for good?"
                    onConfirm={() =>
                      run("computers", () => forgetComputer(c.identity, true), props.onChanged, "Forgotten for good")
                    }
                  />
                </li>
              ))}
            </ul>
          )}
        </Row>
      )}
    </>
  );
}
