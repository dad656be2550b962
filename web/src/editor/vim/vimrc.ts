// The vimrc: found in the home folder, its `source` lines replaced by the files they name, and each
// line parsed into what Vim is told. Pure: the reader is given, and so is the applier's verdict.

export type MapContext = "all" | "normal" | "insert" | "visual" | "operatorPending";
type IgnoreReason =
  | "unknownCommand"
  | "malformedMapping"
  | "unsupportedLet"
  | "unknownOption"
  | "unknownAction"
  | "refused"
  | "unreadable";

export interface Origin {
  file: string;
  line: number;
}

interface Line extends Origin {
  text: string;
}

export interface Ignored extends Line {
  reason: IgnoreReason;
  // For a sourced file that could not be read: the back end's reason, never the file's text.
  detail?: string;
}

const RC_FILES = ["~/.valdrunevimrc", "~/.ideavimrc"] as const;
const MAX_FILES = 32;

// Reads a file below home: its text, null when there is none; throws when it is refused or fails.
/** @testOnly */
export type Reader = (path: string) => Promise<string | null>;

export interface Loaded {
  path: string | null;
  lines: Line[];
  ignored: Ignored[];
}

const SOURCE = /^:?\s*so(?:u(?:r(?:c(?:e)?)?)?)?!?\s+(.+)$/;

function unquote(s: string): string {
  const t = s.trim();
  if (t.length >= 2 && (t[0] === '"' || t[0] === "'") && t[t.length - 1] === t[0]) return t.slice(1, -1);
  return t;
}

function dirOf(file: string): string {
  const i = file.lastIndexOf("/");
  return i < 0 ? "." : i === 0 ? "/" : file.slice(0, i);
}

// "." segments drop; ".." removes the segment before it, but never "~" or the root, and is kept at
// the start of a relative path (the back end refuses what would leave home).
/** @testOnly */
export function normalisePath(path: string): string {
  const absolute = path.startsWith("/");
  const out: string[] = [];
  for (const seg of path.split("/")) {
    if (seg === "" || seg === ".") continue;
    if (seg === ".." && out.length > 0 && out[out.length - 1] !== ".." && out[out.length - 1] !== "~") out.pop();
    else out.push(seg);
  }
  return (absolute ? "/" : "") + out.join("/");
}

/** @testOnly */
export function sourcePath(target: string, from: string): string {
  const p = unquote(target);
  if (p === "~" || p.startsWith("~/") || p.startsWith("/")) return normalisePath(p);
  return normalisePath(`${dirOf(from)}/${p}`);
}

function splitLines(text: string): string[] {
  return text.split(/\r?\n/);
}

// The first vimrc that exists, with every `source` line replaced by the lines of its file.
export async function loadVimrc(read: Reader, describe: (e: unknown) => string): Promise<Loaded> {
  let path: string | null = null;
  let text: string | null = null;
  for (const name of RC_FILES) {
    try {
      text = await read(name);
    } catch {
      // A failed read ends the search: no configuration.
      return { path: null, lines: [], ignored: [] };
    }
    if (text !== null) {
      path = name;
      break;
    }
  }
  if (path === null || text === null) return { path: null, lines: [], ignored: [] };
  const lines: Line[] = [];
  const ignored: Ignored[] = [];
  let files = 1;
  const expand = async (file: string, content: string, chain: string[]): Promise<void> => {
    const all = splitLines(content);
    for (let i = 0; i < all.length; i++) {
      const raw = all[i];
      const m = SOURCE.exec(raw.trim());
      if (!m) {
        lines.push({ text: raw, file, line: i + 1 });
        continue;
      }
      const target = sourcePath(m[1], file);
      if (chain.includes(target) || files >= MAX_FILES) continue;
      files++;
      let sourced: string | null;
      try {
        sourced = await read(target);
      } catch (e) {
        ignored.push({ text: raw.trim(), file, line: i + 1, reason: "unreadable", detail: describe(e) });
        continue;
      }
      if (sourced === null) continue;
      await expand(target, sourced, [...chain, target]);
    }
  };
  await expand(path, text, [path]);
  return { path, lines, ignored };
}

type Parsed =
  | { kind: "skip" }
  | { kind: "ignored"; reason: IgnoreReason }
  | { kind: "leader" }
  | {
      kind: "map";
      context: MapContext;
      lhs: string;
      rhs: string;
      noremap: boolean;
      action?: string;
      usesLeader: boolean;
    }
  | { kind: "unmap"; context: MapContext; lhs: string }
  | { kind: "mapclear"; context: MapContext }
  | { kind: "set"; args: string[] };

const MODES: Record<string, MapContext> = {
  "": "all",
  n: "normal",
  i: "insert",
  v: "visual",
  x: "visual",
  o: "operatorPending",
};
const MARKER = /^<(?:silent|buffer|nowait|expr|unique|script|special)>\s*/i;
const LEADER = /<leader>/gi;
const ACTION_CALL = /^<action>\(([^()\s]+)\)$/i;
const ACTION_EX = /^:(?:<c-u>)?action\s+(\S+?)\s*<cr>$/i;

// Parses one line with the leader in force; `leader` is updated by `let mapleader`.
export function parseLine(raw: string, state: { leader: string }): Parsed {
  const line = raw.replace(/^\s+/, "").replace(/^:/, "").replace(/\s+$/, "");
  if (line === "" || line.startsWith('"')) return { kind: "skip" };
  const cmd = /^(\S+)\s*(.*)$/.exec(line)!;
  const [, word, rest] = cmd;
  const map = /^([nivxo]?)(nore)?map$/.exec(word);
  if (map) {
    let body = rest;
    while (MARKER.test(body)) body = body.replace(MARKER, "");
    const parts = /^(\S+)\s+(.+)$/.exec(body);
    if (!parts) return { kind: "ignored", reason: "malformedMapping" };
    const usesLeader = LEADER.test(parts[1]);
    LEADER.lastIndex = 0;
    const lhs = parts[1].replace(LEADER, state.leader);
    const rhs = parts[2].trim().replace(LEADER, state.leader);
    const action = ACTION_CALL.exec(rhs)?.[1] ?? ACTION_EX.exec(rhs)?.[1];
    if (!action && /<action>\(/i.test(rhs)) return { kind: "ignored", reason: "malformedMapping" };
    return {
      kind: "map",
      context: MODES[map[1]],
      lhs,
      rhs,
      noremap: !!map[2],
      usesLeader,
      ...(action ? { action: action.trim() } : {}),
    };
  }
  const unmap = /^([nivxo]?)unmap$/.exec(word);
  if (unmap) {
    const keys = rest.split(/\s+/).filter((w) => w && !MARKER.test(w));
    if (keys.length === 0) return { kind: "ignored", reason: "malformedMapping" };
    return { kind: "unmap", context: MODES[unmap[1]], lhs: keys[0].replace(LEADER, state.leader) };
  }
  const clear = /^([nivxo]?)mapclear$/.exec(word);
  if (clear) return { kind: "mapclear", context: MODES[clear[1]] };
  if (/^(?:se|set|setl|setlocal|setg|setglobal)$/.test(word)) {
    const args = rest.split(/\s+/).filter(Boolean);
    return args.length === 0 ? { kind: "ignored", reason: "unknownCommand" } : { kind: "set", args };
  }
  if (word === "let") {
    const m = /^(?:g:)?mapleader\s*=\s*(.*)$/.exec(rest);
    if (!m) return { kind: "ignored", reason: "unsupportedLet" };
    let value = m[1];
    const q = value.trim();
    if (q.length >= 2 && (q[0] === '"' || q[0] === "'") && q[q.length - 1] === q[0]) value = q.slice(1, -1);
    else value = q;
    value = value.replace(/\\</g, "<");
    if (value === "") return { kind: "ignored", reason: "unsupportedLet" };
    if (value === " " || value.toLowerCase() === "<space>") state.leader = "<Space>";
    else if (value === "<") state.leader = "<lt>";
    else state.leader = value;
    return { kind: "leader" };
  }
  return { kind: "ignored", reason: "unknownCommand" };
}

// One option argument of `set`: what to do with which option.
type OptionStep =
  | { kind: "value"; name: string; value: string }
  | { kind: "toggle"; name: string }
  | { kind: "off"; name: string }
  | { kind: "on"; name: string };

export function optionStep(arg: string, known: (name: string) => boolean): OptionStep | null {
  const value = /^([A-Za-z]+)[=:](.*)$/.exec(arg);
  if (value) return known(value[1]) ? { kind: "value", name: value[1], value: value[2] } : null;
  const bang = /^([A-Za-z]+)!$/.exec(arg);
  if (bang) return known(bang[1]) ? { kind: "toggle", name: bang[1] } : null;
  if (!/^[A-Za-z]+$/.test(arg)) return null;
  if (known(arg)) return { kind: "on", name: arg };
  if (arg.startsWith("inv") && known(arg.slice(3))) return { kind: "toggle", name: arg.slice(3) };
  if (arg.startsWith("no") && known(arg.slice(2))) return { kind: "off", name: arg.slice(2) };
  return null;
}

// Action ids as other IDEs' vimrc files name them, in this workbench's spelling.
const TRANSLATED: Record<string, string> = {
  $Undo: "Undo",
  $Redo: "Redo",
  VcsShowNextChangeMarker: "vcs.nextChange",
  VcsShowPrevChangeMarker: "vcs.prevChange",
  "Compare.SameVersion": "vcs.showDiff",
  "LocalHistory.ShowHistory": "vcs.localHistory",
  RecentChanges: "vcs.recentChanges",
  CloseEditor: "CloseContent",
};

export function translateAction(id: string): string {
  return TRANSLATED[id] ?? id;
}
