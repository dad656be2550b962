// Pure rules of the build, language and tool pages: record lists, command lines, environment text,
// the actions on save, and the tools list with its installation state.
import type { ToolInfo } from "../../tools/api";

export type Rec = Record<string, unknown>;

const isRecord = (v: unknown): v is Rec => !!v && typeof v === "object" && !Array.isArray(v);
export const records = (v: unknown): Rec[] => (Array.isArray(v) ? v.filter(isRecord) : []);
export const strings = (v: unknown): string[] =>
  Array.isArray(v) ? v.filter((s): s is string => typeof s === "string") : [];
export const textOf = (v: unknown): string => (typeof v === "string" ? v : "");

// ---- Record lists ----------------------------------------------------------------------------

// "target-<time in base 36>-<n>": the counter makes two records added within one millisecond apart.
let recordCount = 0;
export function newRecordId(prefix: string, now: () => number = Date.now): string {
  return `${prefix}-${now().toString(36)}-${++recordCount}`;
}

// The first "{base} {n}" (n from 1) that no record is named.
export function nextName(list: readonly Rec[], base: string): string {
  const names = new Set(list.map((r) => r.name));
  for (let n = 1; ; n++) if (!names.has(`${base} ${n}`)) return `${base} ${n}`;
}

export function moved<T>(list: readonly T[], at: number, by: 1 | -1): T[] {
  const to = at + by;
  if (at < 0 || at >= list.length || to < 0 || to >= list.length) return [...list];
  const out = [...list];
  [out[at], out[to]] = [out[to], out[at]];
  return out;
}

// The list without the record at `at`, and the one selected after: the previous, else the first.
export function removed<T>(list: readonly T[], at: number): { list: T[]; selected: number } {
  const out = list.filter((_, i) => i !== at);
  return { list: out, selected: out.length === 0 ? -1 : Math.max(0, at - 1) };
}

export function copied(record: Rec, id: string | undefined, copyName: (name: string) => string): Rec {
  const copy: Rec = structuredClone(record);
  if (id !== undefined) copy.id = id;
  copy.name = copyName(textOf(record.name));
  return copy;
}

// ---- Command lines ---------------------------------------------------------------------------

// White space separates; single and double quotes group; a backslash takes the next character.
export function splitCommandLine(line: string): string[] {
  const out: string[] = [];
  let current = "";
  let started = false;
  let quote: string | null = null;
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (c === "\\" && i + 1 < line.length) {
      current += line[++i];
      started = true;
    } else if (quote) {
      if (c === quote) quote = null;
      else current += c;
    } else if (c === '"' || c === "'") {
      quote = c;
      started = true;
    } else if (/\s/.test(c)) {
      if (started) out.push(current);
      current = "";
      started = false;
    } else {
      current += c;
      started = true;
    }
  }
  if (started) out.push(current);
  return out;
}

const NEEDS_QUOTES = /[\s"'\\$`]/;

export function joinCommandLine(args: readonly string[]): string {
  return args
    .map((a) => (a === "" ? '""' : NEEDS_QUOTES.test(a) ? `"${a.replace(/(["\\$`])/g, "\\$1")}"` : a))
    .join(" ");
}

// ---- Environment text ------------------------------------------------------------------------

const ENV_NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;

// "NAME=value; OTHER=value" (or one per line): each part split at its first "=", values trimmed, a
// part whose name is no variable name dropped.
export function parseEnv(typed: string): Record<string, string> {
  const out: Record<string, string> = {};
  for (const part of typed.split(/[;\r\n]/)) {
    const at = part.indexOf("=");
    if (at < 0) continue;
    const name = part.slice(0, at).trim();
    if (ENV_NAME.test(name)) out[name] = part.slice(at + 1).trim();
  }
  return out;
}

export function envText(env: unknown): string {
  if (!isRecord(env)) return "";
  return Object.entries(env)
    .filter(([, v]) => typeof v === "string")
    .map(([k, v]) => `${k}=${v as string}`)
    .join("; ");
}

// ---- SSH ---------------------------------------------------------------------------------------

// A port from 1 to 65535, else none.
export function sshPort(typed: string): number | undefined {
  const t = typed.trim();
  if (!/^\d{1,5}$/.test(t)) return undefined;
  const n = Number(t);
  return n >= 1 && n <= 65535 ? n : undefined;
}

export function sshTitle(config: Rec): string {
  const name = textOf(config.name);
  if (name !== "") return name;
  const user = textOf(config.user);
  const port = typeof config.port === "number" ? `:${config.port}` : "";
  return `${user !== "" ? `${user}@` : ""}${textOf(config.host)}${port}`;
}

// ---- Actions on save -------------------------------------------------------------------------

const SAVE_ACTION_ORDER = ["source.organizeImports", "source.fixAll"] as const;

// Turning a kind on puts it before the first kind that comes later in the order; other entries keep
// their places; entries that are no text are dropped.
export function toggledSaveAction(list: unknown, kind: string, on: boolean): string[] {
  const kinds = strings(list).filter((k) => k !== kind);
  if (!on) return kinds;
  const rank = SAVE_ACTION_ORDER.indexOf(kind as (typeof SAVE_ACTION_ORDER)[number]);
  const later = kinds.findIndex((k) => SAVE_ACTION_ORDER.indexOf(k as (typeof SAVE_ACTION_ORDER)[number]) > rank);
  if (later < 0) return [...kinds, kind];
  return [...kinds.slice(0, later), kind, ...kinds.slice(later)];
}

// ---- The tools list ----------------------------------------------------------------------------

export type ToolFilter = "all" | "installed" | "missing";

export function toolMatches(tool: ToolInfo, query: string, filter: ToolFilter): boolean {
  if (filter === "installed" && tool.state !== "installed") return false;
  if (filter === "missing" && tool.state === "installed") return false;
  const q = query.trim().toLowerCase();
  if (q === "") return true;
  return [tool.name, tool.binary, ...tool.languages].some((s) => s.toLowerCase().includes(q));
}

export { installEvent, installStarted, NO_INSTALL, progressText, type InstallState } from "../../tools/install";
