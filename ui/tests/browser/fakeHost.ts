// A stand-in for `hourloom-cli serve`, used only when HOURLOOM_FAKE_HOST=1 to
// look at the interface on a machine without the built host. The browser
// tests are meant to run against the real host.
import type { HostProcess, Probe, Reply } from "./host";

const HOUR = 3_600_000;
const CATEGORIES = ["Development", "Browsing", "Communication", "Design", "Productivity", "Entertainment", "System", "Other"];

type App = { id: number; name: string; path: string; category: string; excluded: boolean; firstSeenAt: number };
type Session = { appId: number; start: number; end: number };

const DEMO_APPS: [string, string, string][] = [
  ["Visual Studio Code", "C:\\Program Files\\Microsoft VS Code\\Code.exe", "Development"],
  ["Google Chrome", "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe", "Browsing"],
  ["Slack", "C:\\Users\\ada\\AppData\\Local\\slack\\slack.exe", "Communication"],
  ["Figma", "C:\\Users\\ada\\AppData\\Local\\Figma\\Figma.exe", "Design"],
  ["Microsoft Word", "C:\\Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE", "Productivity"],
  ["Windows Terminal", "C:\\Program Files\\WindowsApps\\WindowsTerminal.exe", "Development"],
  ["Spotify", "C:\\Users\\ada\\AppData\\Roaming\\Spotify\\Spotify.exe", "Entertainment"],
  ["File Explorer", "C:\\Windows\\explorer.exe", "System"],
];

function random(seed: number) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const byTime = (a: { seconds: number; name: string }, b: { seconds: number; name: string }) =>
  b.seconds - a.seconds || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);

export class FakeHost implements HostProcess {
  private settings = new Map<string, string>();
  private apps: App[] = [];
  private sessions: Session[] = [];
  private listeners: ((name: string, payload: unknown) => void)[] = [];
  private paused = false;
  private probeState: Probe = { app: null, idle: 0, locked: false };
  private published = "";
  private sessionStart: number | null = null;

  constructor(seedDays = 0, seed = 1) {
    if (seedDays > 0) this.seed(seedDays, seed);
  }

  private seed(days: number, seed: number) {
    const rnd = random(seed);
    const now = Date.now();
    this.apps = DEMO_APPS.map(([name, path, category], i) => ({
      id: i + 1, name, path, category, excluded: false, firstSeenAt: now - days * 24 * HOUR,
    }));
    const today = new Date();
    for (let d = days - 1; d >= 0; d--) {
      const day = new Date(today.getFullYear(), today.getMonth(), today.getDate() - d);
      if (d > 0 && rnd() < 0.12) continue;
      let t = day.getTime() + (8.5 + rnd() * 1.5) * HOUR;
      const stop = Math.min(day.getTime() + (17 + rnd() * 3) * HOUR, now);
      while (t < stop) {
        const weights = [5, 4, 2.5, 1, 1.2, 1.5, 0.6, 0.5];
        let pick = rnd() * weights.reduce((a, b) => a + b, 0);
        let appId = 1;
        for (let i = 0; i < weights.length; i++) if ((pick -= weights[i]!) <= 0) { appId = i + 1; break; }
        const len = (2 + rnd() * 38) * 60_000;
        const end = Math.min(t + len, stop);
        this.sessions.push({ appId, start: t, end });
        t = end + (rnd() < 0.15 ? (5 + rnd() * 40) * 60_000 : rnd() * 1500);
        if (rnd() < 0.05) t += HOUR;
      }
    }
  }

  onEvent(fn: (name: string, payload: unknown) => void) {
    this.listeners.push(fn);
  }

  private emit(name: string, payload: unknown) {
    for (const fn of this.listeners) fn(name, payload);
  }

  probe(p: Probe) {
    this.probeState = { ...this.probeState, ...p };
    this.tick();
  }

  private trackerState() {
    const consented = this.settings.get("tracking_consented") === "1";
    const p = this.probeState;
    const threshold = Number(this.settings.get("idle_threshold_ms") ?? 300_000);
    let status: string | null = "unknown";
    let appName: string | null = null;
    if (this.paused) status = "paused";
    else if (p.locked) status = "locked";
    else if ((p.idle ?? 0) >= threshold) status = "idle";
    else if (p.app && "name" in p.app) {
      const path = p.app.path.toLowerCase();
      const app = this.apps.find((a) => a.path.toLowerCase() === path);
      if (app?.excluded) status = "excluded";
      else {
        status = "active";
        appName = p.app.name;
      }
    } else if (p.app && "protected" in p.app) {
      status = "active";
      appName = "Protected app";
    }
    if (!consented) {
      status = null;
      appName = null;
    }
    if (appName === null) this.sessionStart = null;
    else this.sessionStart ??= Date.now();
    return { status, consented, paused: this.paused, appName, sessionStartMs: appName ? this.sessionStart : null };
  }

  private tick() {
    const state = this.trackerState();
    const json = JSON.stringify(state);
    if (json !== this.published) {
      this.published = json;
      this.emit("tracker://state", state);
    }
  }

  async close() {}

  async call(cmd: string, args: Record<string, unknown>): Promise<Reply> {
    try {
      const value = this.run(cmd, args);
      return { ok: value === undefined ? null : value };
    } catch (e) {
      return { error: (e as Error).message };
    }
  }

  private run(cmd: string, a: Record<string, unknown>): unknown {
    switch (cmd) {
      case "app_info":
        return { schemaVersion: 1, version: "0.1.0" };
      case "tracker_state":
        return this.trackerState();
      case "set_tracking_consent":
        this.settings.set("tracking_consented", a.consented ? "1" : "0");
        queueMicrotask(() => this.tick());
        return null;
      case "set_tracking_paused":
        this.paused = Boolean(a.paused);
        queueMicrotask(() => this.tick());
        return null;
      case "get_settings":
        return {
          consented: this.settings.get("tracking_consented") === "1",
          theme: this.settings.get("theme") ?? "system",
          idleThresholdMinutes: Math.trunc(Number(this.settings.get("idle_threshold_ms") ?? 300_000) / 60_000),
          autostart: this.settings.get("autostart") === "1",
          widget: this.settings.get("widget_enabled") === "1",
          dataDir: "C:\\Users\\ada\\AppData\\Roaming\\hourloom",
          version: "0.1.0",
          categories: CATEGORIES,
        };
      case "set_theme":
        if (!["dark", "light", "system"].includes(String(a.theme))) throw new Error("invalid theme");
        this.settings.set("theme", String(a.theme));
        this.emit("theme", a.theme);
        return null;
      case "set_idle_threshold": {
        const m = Number(a.minutes);
        if (!(m >= 1 && m <= 120)) throw new Error("idle threshold must be 1–120 minutes");
        this.settings.set("idle_threshold_ms", String(m * 60_000));
        return null;
      }
      case "set_autostart":
        this.settings.set("autostart", a.enabled ? "1" : "0");
        return null;
      case "set_widget_enabled":
        this.settings.set("widget_enabled", a.enabled ? "1" : "0");
        return null;
      case "set_widget_expanded":
      case "open_dashboard":
        return null;
      case "save_widget_position":
        this.settings.set("widget_position", `${a.x},${a.y}`);
        return null;
      case "day_summary": {
        const from = Number(a.from), to = Number(a.to);
        if (!(to > from && to - from <= 26 * HOUR)) throw new Error("invalid day range");
        return this.summarizeDay(from, to);
      }
      case "range_totals":
        return this.windows(a.bounds as number[]).map(([f, t]) => this.summarizeDay(f, t).totalSeconds);
      case "range_summary":
        return this.summarizeRange(a.bounds as number[]);
      case "app_icons":
        return {};
      case "list_apps":
        return [...this.apps].sort((x, y) => x.name.toLowerCase().localeCompare(y.name.toLowerCase()));
      case "set_app_category":
        if (!CATEGORIES.includes(String(a.category))) throw new Error("unknown category");
        for (const app of this.apps) if (app.id === a.id) app.category = String(a.category);
        return null;
      case "set_app_excluded":
        for (const app of this.apps) if (app.id === a.id) app.excluded = Boolean(a.excluded);
        queueMicrotask(() => this.tick());
        return null;
      case "delete_range": {
        const from = Number(a.from), to = Number(a.to);
        if (!(from < to)) throw new Error("invalid range");
        this.sessions = this.sessions.flatMap((s) => {
          if (s.end <= from || s.start >= to) return [s];
          const parts: Session[] = [];
          if (s.start < from) parts.push({ ...s, end: from });
          if (s.end > to) parts.push({ ...s, start: to });
          return parts;
        });
        return null;
      }
      case "delete_all_data":
        this.sessions = [];
        this.apps = [];
        return null;
      default:
        throw new Error(`unknown command ${cmd}`);
    }
  }

  private windows(bounds: number[]): [number, number][] {
    return bounds.slice(1).map((b, i) => [bounds[i]!, b]);
  }

  private summarizeDay(from: number, to: number) {
    const n = Math.max(0, Math.ceil((to - from) / HOUR));
    const hourly = new Array<number>(n).fill(0);
    const perApp = new Map<number, { ms: number; sessions: number }>();
    const timeline: { appId: number; start: number; end: number }[] = [];
    let total = 0;
    for (const s of this.sessions) {
      if (!(s.start < to && s.end > from)) continue;
      const start = Math.max(s.start, from), end = Math.min(s.end, to);
      const d = Math.max(0, end - start);
      const acc = perApp.get(s.appId) ?? { ms: 0, sessions: 0 };
      acc.ms += d;
      acc.sessions += 1;
      perApp.set(s.appId, acc);
      for (let t = start; t < end; ) {
        const k = Math.floor((t - from) / HOUR);
        const u = Math.min(from + (k + 1) * HOUR, end);
        if (k < n) hourly[k]! += u - t;
        t = u;
      }
      const last = timeline[timeline.length - 1];
      if (last && last.appId === s.appId && start - last.end <= 2000) last.end = Math.max(last.end, end);
      else timeline.push({ appId: s.appId, start, end });
      total += d;
    }
    const name = (id: number) => this.apps.find((x) => x.id === id)?.name ?? "Unknown";
    const apps = [...perApp].map(([appId, v]) => ({
      appId,
      name: name(appId),
      category: this.apps.find((x) => x.id === appId)?.category ?? "Other",
      seconds: Math.floor(v.ms / 1000),
      sessions: v.sessions,
    }));
    apps.sort(byTime);
    let longest: { appId: number; name: string; seconds: number; start: number } | null = null;
    let best = -1;
    for (const t of timeline) {
      if (t.end - t.start >= best) {
        best = t.end - t.start;
        longest = { appId: t.appId, name: name(t.appId), seconds: Math.floor(best / 1000), start: t.start };
      }
    }
    return {
      from, to, totalSeconds: Math.floor(total / 1000), switches: Math.max(0, timeline.length - 1), longest, apps,
      hourly: hourly.map((ms) => Math.floor(ms / 1000)), timeline,
    };
  }

  private summarizeRange(bounds: number[]) {
    if (!Array.isArray(bounds) || bounds.length < 2 || bounds.length > 93) throw new Error("invalid bounds");
    const days = [];
    const categories = new Map<string, number>();
    const apps = new Map<number, { appId: number; name: string; category: string; seconds: number; sessions: number }>();
    const hourOfDay = new Array<number>(24).fill(0);
    let totalSeconds = 0, activeDays = 0;
    for (const [from, to] of this.windows(bounds)) {
      const day = this.summarizeDay(from, to);
      const cats: Record<string, number> = {};
      for (const a of day.apps) {
        cats[a.category] = (cats[a.category] ?? 0) + a.seconds;
        categories.set(a.category, (categories.get(a.category) ?? 0) + a.seconds);
        const e = apps.get(a.appId) ?? { ...a, seconds: 0, sessions: 0 };
        e.seconds += a.seconds;
        e.sessions += a.sessions;
        apps.set(a.appId, e);
      }
      day.hourly.forEach((s, j) => (hourOfDay[new Date(from + j * HOUR).getHours()]! += s));
      totalSeconds += day.totalSeconds;
      if (day.totalSeconds > 0) activeDays++;
      days.push({ from, totalSeconds: day.totalSeconds, categories: cats });
    }
    return {
      totalSeconds, activeDays, days,
      categories: [...categories].map(([name, seconds]) => ({ name, seconds })).sort(byTime),
      apps: [...apps.values()].sort(byTime),
      hourOfDay,
    };
  }
}
