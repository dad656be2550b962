// The problems of each thread: per file and source the items last reported (a list replaces the one
// before, an empty list removes it), and the inspection profile that gives each item its level.
import { Store } from "../../state";
import type { Diagnostic } from "./api";

export type Level = "error" | "warning" | "weakWarning" | "serverProblem" | "typo" | "none";
export const LEVELS: Level[] = ["error", "warning", "weakWarning", "serverProblem", "typo", "none"];
export const levelRank = (l: Level) => LEVELS.indexOf(l);

export interface ProblemEntry {
  root: string;
  path: string;
  source: string;
  level: Level;
  diagnostic: Diagnostic;
}

interface Override {
  enabled?: boolean;
  severity?: Level;
  options?: Record<string, boolean>;
}
export type Overrides = Record<string, Override>;

const record = (v: unknown): Record<string, unknown> | null =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;

function overridesOf(v: unknown): Overrides {
  const out: Overrides = {};
  for (const [key, value] of Object.entries(record(v) ?? {})) {
    const r = record(value);
    if (!r) continue;
    const o: Override = {};
    if (typeof r.enabled === "boolean") o.enabled = r.enabled;
    if (typeof r.severity === "string" && (LEVELS as string[]).includes(r.severity)) o.severity = r.severity as Level;
    const options = Object.entries(record(r.options) ?? {}).filter(
      (e): e is [string, boolean] => typeof e[1] === "boolean",
    );
    if (options.length > 0) o.options = Object.fromEntries(options);
    out[key] = o;
  }
  return out;
}

// The override map of the profile in effect, from the `inspections` setting.
export function profileInEffect(setting: unknown): Overrides {
  const s = record(setting) ?? {};
  const name = typeof s.profile === "string" ? s.profile : "default";
  const named = (table: unknown, key: string, fallback: unknown) => {
    const entry = record(record(table)?.[key]);
    return entry ? entry.overrides : fallback;
  };
  if (name === "project") return overridesOf(s.project);
  if (name.startsWith("ide:")) return overridesOf(named(s.ideProfiles, name.slice(4), s.default));
  if (name.startsWith("project:")) return overridesOf(named(s.projectProfiles, name.slice(8), s.project));
  return overridesOf(s.default);
}

const isHint = (source: string, d: Diagnostic) =>
  source !== "builtin:spelling" && (d.severity === "hint" || d.severity === 4);

// Null: the profile hides it.
export function levelOf(profile: Overrides, source: string, d: Diagnostic): Level | null {
  const bySource = profile[source];
  const byCode = d.code !== undefined ? profile[`${source}:${d.code}`] : undefined;
  if (bySource?.enabled === false || byCode?.enabled === false) return null;
  if (byCode?.severity) return byCode.severity;
  if (bySource?.severity) return bySource.severity;
  if (source === "builtin:spelling") return "typo";
  if (d.severity === "error" || d.severity === 1) return "error";
  if (d.severity === "warning" || d.severity === 2) return "warning";
  return "weakWarning";
}

const fileKey = (root: string, path: string) => `${root}\u0000${path}`;

const byPosition = (a: Diagnostic, b: Diagnostic) =>
  a.range.start.line - b.range.start.line || a.range.start.character - b.range.start.character;

export class ProblemStore {
  private files = new Map<string, { root: string; path: string; sources: Map<string, Diagnostic[]> }>();
  // Every code each source has reported, for the profile editor; kept when the lists go.
  private codes = new Map<string, Set<string>>();
  // Bumped on every change, for the views that draw the problems.
  readonly version = new Store(0);

  publish(root: string, path: string, source: string, items: Diagnostic[]): void {
    const key = fileKey(root, path);
    let file = this.files.get(key);
    if (items.length === 0) {
      if (!file?.sources.delete(source)) return;
      if (file.sources.size === 0) this.files.delete(key);
    } else {
      if (!file) this.files.set(key, (file = { root, path, sources: new Map() }));
      file.sources.set(source, items);
      for (const d of items)
        if (d.code !== undefined && d.code !== null && d.code !== "") {
          let seen = this.codes.get(source);
          if (!seen) this.codes.set(source, (seen = new Set()));
          seen.add(String(d.code));
        }
    }
    this.version.update((v) => v + 1);
  }

  sources(): string[] {
    return [...new Set([...this.files.values()].flatMap((f) => [...f.sources.keys()]))];
  }

  // The codes seen per source, each list sorted.
  knownCodes(): Record<string, string[]> {
    return Object.fromEntries([...this.codes].map(([source, codes]) => [source, [...codes].sort()]));
  }

  // Removes every list of a source (an inspection run starts again).
  clearSource(source: string): void {
    for (const file of [...this.files.values()])
      if (file.sources.has(source)) this.publish(file.root, file.path, source, []);
  }

  // The shown entries of one file (hints and hidden levels left out), by position.
  fileEntries(root: string, path: string, profile: Overrides): ProblemEntry[] {
    const file = this.files.get(fileKey(root, path));
    return file ? this.entriesOf(file, profile) : [];
  }

  // Every file with shown entries, in path order.
  all(profile: Overrides): { root: string; path: string; entries: ProblemEntry[] }[] {
    return [...this.files.values()]
      .map((f) => ({ root: f.root, path: f.path, entries: this.entriesOf(f, profile) }))
      .filter((f) => f.entries.length > 0)
      .sort((a, b) => a.path.localeCompare(b.path) || a.root.localeCompare(b.root));
  }

  errorCount(profile: Overrides): number {
    return this.all(profile).reduce((n, f) => n + f.entries.filter((e) => e.level === "error").length, 0);
  }

  // Raw items of a file, hints included (their tags are drawn).
  rawOf(root: string, path: string): { source: string; diagnostic: Diagnostic }[] {
    const file = this.files.get(fileKey(root, path));
    if (!file) return [];
    return [...file.sources].flatMap(([source, items]) => items.map((diagnostic) => ({ source, diagnostic })));
  }

  private entriesOf(
    file: { root: string; path: string; sources: Map<string, Diagnostic[]> },
    profile: Overrides,
  ): ProblemEntry[] {
    const out: ProblemEntry[] = [];
    for (const [source, items] of file.sources)
      for (const d of items) {
        if (isHint(source, d)) continue;
        const level = levelOf(profile, source, d);
        if (level && level !== "none") out.push({ root: file.root, path: file.path, source, level, diagnostic: d });
      }
    return out.sort((a, b) => byPosition(a.diagnostic, b.diagnostic) || levelRank(a.level) - levelRank(b.level));
  }
}

export function worstLevel(entries: readonly ProblemEntry[]): Level | null {
  let worst: Level | null = null;
  for (const e of entries) if (worst === null || levelRank(e.level) < levelRank(worst)) worst = e.level;
  return worst;
}
