import { useState } from "preact/hooks";
import {
  chooseSyncFolder,
  dismissSyncNotice,
  errorText,
  forgetComputer,
  rememberComputer,
  setComputerName,
  setSyncFolder,
  syncNow,
  type ComputerEntry,
  type SyncReport,
  type SyncStatus,
} from "./api";
import { formatClock, longDate } from "./format";
import type { Run } from "./settingsRun";
import { ConfirmButton, Row } from "./SettingsControls";

const PLATFORMS: Record<string, string> = { linux: "Linux", windows: "Windows" };

/** The host's mark on a computer whose file the folder in use does not hold. */
export const NOT_IN_FOLDER = "not in this folder";

/** When a computer's file was last read, or why its newest one was not. */
function readText(readAt: number, problem: string): string {
  if (problem === NOT_IN_FOLDER) return "Not in this folder";
  if (problem) return `Not read: ${problem}`;
  if (readAt === 0) return "Not read yet";
  return `Last read ${longDate(new Date(readAt))}, ${formatClock(readAt)}`;
}

/** The host's lower-case reason as a line of its own. */
function sentence(text: string): string {
  return `${text.charAt(0).toUpperCase()}${text.slice(1)}.`;
}

/** What a round after a change found wrong, added to the change's own success. */
function withRound(success: string, report: SyncReport | null): string {
  return report?.problem ? `${success}, but ${report.problem}` : success;
}

/** Characters as people count them (a Japanese name's character is one, not three bytes). */
export const nameLength = (name: string) => [...name.trim()].length;
export const MAX_NAME_CHARACTERS = 100;

/** Why this computer's name cannot be saved as typed, or a warning; empty when all is well. */
export function nameNote(name: string, saved: string, others: readonly ComputerEntry[]): { text: string; blocks: boolean } {
  const trimmed = name.trim();
  if (trimmed === "") return { text: "Enter a name to save it.", blocks: true };
  if (nameLength(trimmed) > MAX_NAME_CHARACTERS)
    return { text: `At most ${MAX_NAME_CHARACTERS} characters (now ${nameLength(trimmed)}).`, blocks: true };
  const lower = trimmed.toLocaleLowerCase();
  const twin = others.find((c) => !c.hidden && c.name.trim().toLocaleLowerCase() === lower);
  if (twin) return { text: `Another computer in the folder is already called ${twin.name}: the lists will not tell them apart.`, blocks: false };
  return { text: "", blocks: name === saved };
}

/**
 * Settings › Data: the sync folder, this computer's name and the other
 * computers found there. Its buttons stay focusable while busy or unusable
 * (aria-disabled), so that a keyboard user's focus, and the page with it,
 * stays in the row where the outcome is shown.
 */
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
  const [busy, setBusy] = useState<string | null>(null);
  if (!status) return null;
  const folderText = folder ?? status.folder ?? "";
  const nameText = name ?? status.name;
  const note = nameNote(nameText, status.name, status.computers);
  const refreshed = () => {
    setFolder(null);
    setName(null);
    props.onChanged();
  };
  // One action of the rows at a time; the row says how it went once it is done.
  const act = (at: string, work: () => Promise<unknown>) => {
    if (busy !== null) return;
    setBusy(at);
    void work().finally(() => setBusy(null));
  };
  // A sync round after every change, so the list shows what the folder holds now.
  const change = (at: string, action: () => Promise<unknown>, success: string) => {
    let report: SyncReport | null = null;
    act(at, () =>
      run(
        at,
        () => action().then(async () => (report = await syncNow())),
        refreshed,
        success,
      ).then(() => report && props.say(at, withRound(success, report))),
    );
  };
  // The system's folder chooser; the host checks the folder as it checks a typed one.
  const choose = () =>
    act("sync-folder", () => {
      props.clear("sync-folder");
      return chooseSyncFolder()
        .then(async (chosen) => {
          // A cancelled chooser changes nothing and says nothing.
          if (!chosen) return;
          refreshed();
          const report = await syncNow();
          props.onChanged();
          props.say("sync-folder", withRound("Sync folder set", report));
        })
        .catch((e: unknown) => props.say("sync-folder", `Error: ${errorText(e)}`));
    });
  const unusable = (at: string, blocked: boolean) => blocked || (busy !== null && busy !== at) || busy === at;
  const folderBlocked = folderText.trim() === "" || folderText === status.folder;

  return (
    <>
      <Row
        label="Sync folder"
        at="sync-folder"
        hint="A folder your sync tool (Syncthing, OneDrive, Dropbox, Nextcloud, a network share) keeps in step. Each computer writes only its own file there. Give its full path; ~ stands for your home folder. Times are shown on this computer's days: when another computer is in a different time zone, its evening can land on this computer's next day."
      >
        <input
          class="text-field mono"
          aria-label="Sync folder"
          placeholder="Off"
          value={folderText}
          onInput={(e) => setFolder(e.currentTarget.value)}
        />
        <button
          type="button"
          class="secondary-btn"
          aria-disabled={unusable("sync-folder", false)}
          aria-busy={busy === "sync-folder" || undefined}
          onClick={() => !unusable("sync-folder", false) && choose()}
        >
          Choose…
        </button>
        <button
          type="button"
          class="secondary-btn"
          aria-disabled={unusable("sync-folder", folderBlocked)}
          onClick={() =>
            !unusable("sync-folder", folderBlocked) &&
            change("sync-folder", () => setSyncFolder(folderText.trim()), "Sync folder set")
          }
        >
          Use folder
        </button>
        {status.folder && (
          <button
            type="button"
            class="secondary-btn"
            aria-disabled={unusable("sync-folder", false)}
            onClick={() =>
              !unusable("sync-folder", false) &&
              act("sync-folder", () => run("sync-folder", () => setSyncFolder(""), refreshed, "Sync turned off"))
            }
          >
            Turn off
          </button>
        )}
        {status.folder && status.problem && (
          <span class="error-line" data-testid="sync-problem">
            {sentence(status.problem)}
          </span>
        )}
        {status.folder && status.notice && (
          <span class="row-note" data-testid="sync-notice">
            {status.notice}{" "}
            <button
              type="button"
              class="secondary-btn"
              aria-disabled={unusable("sync-folder", false) ? "true" : undefined}
              onClick={() =>
                !unusable("sync-folder", false) &&
                act("sync-folder", () => run("sync-folder", dismissSyncNotice, props.onChanged))
              }
            >
              Got it
            </button>
          </span>
        )}
      </Row>
      <Row label="This computer's name" at="computer-name" hint="How the other computers list this one.">
        <input
          class="text-field"
          aria-label="This computer's name"
          aria-describedby="computer-name-note"
          value={nameText}
          onInput={(e) => setName(e.currentTarget.value)}
        />
        <button
          type="button"
          class="secondary-btn"
          aria-disabled={unusable("computer-name", note.blocks)}
          aria-describedby="computer-name-note"
          onClick={() =>
            !unusable("computer-name", note.blocks) &&
            change("computer-name", () => setComputerName(nameText.trim()), "Name saved")
          }
        >
          Save
        </button>
        <span id="computer-name-note" class="row-note" data-testid="name-note">
          {note.text}
        </span>
      </Row>
      {status.folder && (
        <Row label="Other computers" at="computers" hint="Forget hides a computer's data until it writes again.">
          {status.computers.length === 0 ? (
            <span class="small-muted" data-testid="no-computers">
              None found in the folder yet.
            </span>
          ) : (
            <ul class="computer-list" data-testid="computers">
              {status.computers.map((c) => {
                const shown = c.name || "Unnamed computer";
                return (
                  <li key={c.identity} data-testid="computer">
                    <strong>{shown}</strong>
                    <span class="small-muted">{` · ${PLATFORMS[c.platform] ?? "Other"} · `}</span>
                    <span class="small-muted">{c.hidden ? "Forgotten" : readText(c.readAt, c.problem)}</span>
                    {c.hidden && (
                      <button
                        type="button"
                        class="secondary-btn"
                        data-testid="remember-computer"
                        aria-label={`Show again: ${shown}`}
                        aria-disabled={unusable("computers", false) ? "true" : undefined}
                        onClick={() =>
                          act("computers", () => run("computers", () => rememberComputer(c.identity), props.onChanged, "Shown again"))
                        }
                      >
                        Show again
                      </button>
                    )}
                    {!c.hidden && (
                      <ConfirmButton
                        label="Forget"
                        armedLabel={`Forget ${shown}?`}
                        name={`Forget: ${shown}`}
                        busy={unusable("computers", false)}
                        onConfirm={() =>
                          act("computers", () =>
                            run("computers", () => forgetComputer(c.identity, false), props.onChanged, "Forgotten"),
                          )
                        }
                      />
                    )}
                    <ConfirmButton
                      label="Forget for good"
                      armedLabel={`Hide ${shown} for good?`}
                      name={`Forget for good: ${shown}`}
                      busy={unusable("computers", false)}
                      onConfirm={() =>
                        act("computers", () =>
                          run("computers", () => forgetComputer(c.identity, true), props.onChanged, "Forgotten for good"),
                        )
                      }
                    />
                  </li>
                );
              })}
            </ul>
          )}
        </Row>
      )}
    </>
  );
}
