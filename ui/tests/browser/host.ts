// Talks to `hourloom-cli serve`: JSON lines in, JSON lines out.
//   request  {"id": N, "cmd": NAME, "args": {...}}
//   reply    {"id": N, "ok": VALUE} | {"id": N, "error": TEXT}
//   event    {"event": NAME, "payload": VALUE}
//   probe    {"probe": {"app": ..., "idle": MS, "locked": BOOL}}  (no reply)
//   dialog   {"save_path": PATH | null}  what the save dialog answers (no reply)
//   chooser  {"folder_path": PATH | null}  what the folder chooser answers (no reply)
import { spawn, spawnSync, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

export type Reply = { ok: unknown } | { error: string };

export interface Probe {
  app?: { path: string; name: string } | { protected: true } | null;
  idle?: number;
  locked?: boolean;
}

export interface HostProcess {
  call(cmd: string, args: Record<string, unknown>): Promise<Reply>;
  probe(probe: Probe): void;
  answerSaveDialog(path: string | null): void;
  answerFolderDialog(path: string | null): void;
  onEvent(fn: (name: string, payload: unknown) => void): void;
  close(): Promise<void>;
}

/** Where the real host is, or why the browser tests cannot run. */
export function hostAvailability(): { cli: string } | { skip: string } {
  const cli = process.env.HOURLOOM_CLI;
  if (!cli) return { skip: "HOURLOOM_CLI is not set: build the hourloom-cli target and run through ctest" };
  if (!existsSync(cli)) return { skip: `HOURLOOM_CLI points to ${cli}, which does not exist yet` };
  return { cli };
}

export type ExtraApp = { name: string; path: string; excluded?: boolean };

/** Adds applications to a seeded database, as many as a test needs, without recording time for each. */
export function addApps(dataDir: string, apps: ExtraApp[]) {
  const quote = (text: string) => `'${text.replaceAll("'", "''")}'`;
  const rows = apps.map(
    (a) => `(${quote(`${a.path.toLowerCase()}`)}, ${quote(a.name)}, ${quote(a.path)}, ${a.excluded ? 1 : 0}, 0)`,
  );
  const sql = `INSERT INTO applications (exe_key, display_name, executable_path, excluded, first_seen_at) VALUES ${rows.join(",")};`;
  runSql(dataDir, sql);
}

/** Runs one statement on a session's database, as the tracker or an older version would have written it. */
export function runSql(dataDir: string, sql: string) {
  const result = spawnSync("sqlite3", [`${dataDir}/hourloom.db`, sql], { encoding: "utf8" });
  if (result.status !== 0) throw new Error(`sqlite3 failed: ${result.stderr || result.error}`);
}

export function exportWithCli(cli: string, dataDir: string, args: string[]) {
  const result = spawnSync(cli, ["--data-dir", dataDir, "export", ...args], { encoding: "utf8" });
  if (result.status !== 0) throw new Error(`export failed: ${result.stderr || result.error}`);
}

/** Another computer: its own data, seeded, written into the shared sync folder under `name`. */
export function otherComputer(cli: string, folder: string, name: string, days: number, seedValue: number) {
  const dataDir = mkdtempSync(join(tmpdir(), "hourloom-ui-other-"));
  seed(cli, dataDir, days, seedValue);
  const result = spawnSync(cli, ["--data-dir", dataDir, "sync", "--folder", folder, "--name", name], { encoding: "utf8" });
  if (result.status !== 0) throw new Error(`sync failed: ${result.stderr || result.error}`);
  return dataDir;
}

export function seed(cli: string, dataDir: string, days: number, seedValue: number) {
  const result = spawnSync(cli, ["--data-dir", dataDir, "seed", "--days", String(days), "--seed", String(seedValue)], {
    encoding: "utf8",
  });
  if (result.status !== 0) throw new Error(`seeding failed: ${result.stderr || result.error}`);
}

export class ServeHost implements HostProcess {
  private child: ChildProcessWithoutNullStreams;
  private nextId = 1;
  private pending = new Map<number, (reply: Reply) => void>();
  private listeners: ((name: string, payload: unknown) => void)[] = [];
  private exited: Promise<void>;
  private stderr = "";

  constructor(cli: string, dataDir: string) {
    this.child = spawn(cli, ["--data-dir", dataDir, "serve"], { stdio: ["pipe", "pipe", "pipe"] });
    this.child.stderr.on("data", (chunk: Buffer) => {
      this.stderr += chunk.toString();
    });
    this.exited = new Promise((resolve) => this.child.on("exit", () => resolve()));
    void this.exited.then(() => {
      for (const [, settle] of this.pending) settle({ error: `host exited: ${this.stderr.trim()}` });
      this.pending.clear();
    });
    createInterface({ input: this.child.stdout }).on("line", (line) => this.receive(line));
  }

  private receive(line: string) {
    if (!line.trim()) return;
    const message = JSON.parse(line) as { id?: number; event?: string; payload?: unknown; ok?: unknown; error?: unknown };
    if (typeof message.event === "string") {
      for (const fn of this.listeners) fn(message.event, message.payload);
      return;
    }
    if (typeof message.id !== "number") return;
    const settle = this.pending.get(message.id);
    this.pending.delete(message.id);
    settle?.(message.error !== undefined ? { error: String(message.error) } : { ok: message.ok ?? null });
  }

  private write(message: unknown) {
    this.child.stdin.write(`${JSON.stringify(message)}\n`);
  }

  call(cmd: string, args: Record<string, unknown>): Promise<Reply> {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.pending.set(id, resolve);
      this.write({ id, cmd, args });
    });
  }

  probe(probe: Probe) {
    this.write({ probe });
  }

  answerFolderDialog(path: string | null) {
    this.write({ folder_path: path });
  }

  answerSaveDialog(path: string | null) {
    this.write({ save_path: path });
  }

  onEvent(fn: (name: string, payload: unknown) => void) {
    this.listeners.push(fn);
  }

  async close() {
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill("SIGTERM"), 5000);
    await this.exited;
    clearTimeout(timer);
  }
}
