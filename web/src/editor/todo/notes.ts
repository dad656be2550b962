// TODO notes: the patterns and their settings (kept in local storage), and the note of one line.
import { Store } from "../../state";
import { logFailure } from "../../floor/notifications";

export const PATTERNS = ["todo", "fixme", "hack", "xxx"] as const;
export type PatternId = (typeof PATTERNS)[number];

interface TodoPattern {
  enabled: boolean;
  colour: string;
}
export interface TodoSettings {
  patterns: Record<PatternId, TodoPattern>;
  // The word must be upper case.
  matchCase: boolean;
  onlyInComments: boolean;
}

const DEFAULT_COLOURS: Record<PatternId, string> = {
  todo: "var(--tk-warn)",
  fixme: "var(--tk-destructive)",
  hack: "var(--tk-info)",
  xxx: "var(--tk-syn-constant)",
};
export const COLOUR_CHOICES: Record<string, string> = {
  blue: "var(--tk-info)",
  red: "var(--tk-destructive)",
  yellow: "var(--tk-warn)",
  green: "var(--tk-success)",
  violet: "var(--tk-syn-constant)",
  grey: "var(--tk-muted-foreground)",
};

export const defaultTodoSettings = (): TodoSettings => ({
  patterns: Object.fromEntries(PATTERNS.map((p) => [p, { enabled: true, colour: DEFAULT_COLOURS[p] }])) as Record<
    PatternId,
    TodoPattern
  >,
  matchCase: true,
  onlyInComments: true,
});

const COLOUR = /^(var\(--tk-[a-z0-9-]+\)|#[0-9a-fA-F]{6})$/;
const STORAGE_KEY = "tarnwick.editor.todo";

// A stored value with anything unknown or malformed left at its default.
/** @testOnly */
export function readTodoSettings(raw: unknown): TodoSettings {
  const out = defaultTodoSettings();
  if (!raw || typeof raw !== "object") return out;
  const r = raw as Record<string, unknown>;
  if (typeof r.matchCase === "boolean") out.matchCase = r.matchCase;
  if (typeof r.onlyInComments === "boolean") out.onlyInComments = r.onlyInComments;
  const patterns = (r.patterns ?? {}) as Record<string, unknown>;
  for (const id of PATTERNS) {
    const p = patterns[id] as Partial<TodoPattern> | undefined;
    if (!p || typeof p !== "object") continue;
    if (typeof p.enabled === "boolean") out.patterns[id].enabled = p.enabled;
    if (typeof p.colour === "string" && COLOUR.test(p.colour)) out.patterns[id].colour = p.colour;
  }
  return out;
}

function load(): TodoSettings {
  try {
    return readTodoSettings(JSON.parse(localStorage.getItem(STORAGE_KEY) ?? "null"));
  } catch {
    return defaultTodoSettings();
  }
}

export const todoSettings = new Store<TodoSettings>(load());
// The settings window is another page of the same storage: its changes arrive as storage events.
if (typeof window !== "undefined")
  window.addEventListener("storage", (e) => {
    if (e.key === STORAGE_KEY) todoSettings.set(load());
  });

export function saveTodoSettings(s: TodoSettings): void {
  todoSettings.set(s);
  try {
    localStorage.setItem(STORAGE_KEY, JSON.stringify(s));
  } catch (error) {
    // Refused: the settings hold for this page.
    logFailure("the TODO settings could not be stored", error);
  }
}

export interface LineNote {
  pattern: PatternId;
  // Columns in the line: from the word to the line's end.
  from: number;
  to: number;
}

const WORD = /[A-Za-z0-9_]/;

// The first enabled whole-word match (searched ignoring case) that passes the case and comment
// tests; `inComment(col)` says whether a column is inside a comment.
export function noteOf(line: string, s: TodoSettings, inComment: (col: number) => boolean): LineNote | null {
  const lower = line.toLowerCase();
  let best: LineNote | null = null;
  for (const id of PATTERNS) {
    if (!s.patterns[id].enabled) continue;
    for (let at = lower.indexOf(id); at >= 0; at = lower.indexOf(id, at + 1)) {
      if (best && at >= best.from) break;
      const end = at + id.length;
      if ((at > 0 && WORD.test(line[at - 1])) || (end < line.length && WORD.test(line[end]))) continue;
      if (s.matchCase && line.slice(at, end) !== id.toUpperCase()) continue;
      if (s.onlyInComments && !inComment(at)) continue;
      best = { pattern: id, from: at, to: line.length };
      break;
    }
  }
  return best;
}

const MARKERS = ["//", "/*", "<!--", "#", "--", ";", "%"];

// Outside the editor: a comment marker before the column, outside string literals (or a leading `*`).
export function textInComment(line: string, col: number): boolean {
  if (/^\s*\*/.test(line)) return true;
  let quote: string | null = null;
  for (let i = 0; i < col; i++) {
    const c = line[i];
    if (quote) {
      if (c === "\\") i++;
      else if (c === quote) quote = null;
      continue;
    }
    if (c === '"' || c === "'" || c === "`") {
      quote = c;
      continue;
    }
    if (MARKERS.some((m) => line.startsWith(m, i))) return true;
  }
  return false;
}
