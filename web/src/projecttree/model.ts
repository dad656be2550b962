// The project tree's pure parts: roots and their labels, the rows drawn from the listings (hidden
// names, excluded entries, order, compact folders), names checked before a create or rename, free
// names for copies, the trees of the file-list modes, the reference edits of several moves merged,
// and what an `fs_changed` drops and reloads.
import type { TextEdit, WorkspaceEdit } from "../editor/refactor/edits";
import { isSubsequence } from "../floor/subsequence";
import { shownPath } from "../vcs/pathText";

export type Mode = "project" | "projectFiles" | "openFiles" | "changedFiles";
export const MODES: readonly Mode[] = ["project", "projectFiles", "openFiles", "changedFiles"];
type SortBy = "name" | "type" | "modified";

export interface Options {
  showHidden: boolean;
  showExcluded: boolean;
  compact: boolean;
  foldersFirst: boolean;
  sortBy: SortBy;
  autoscrollFromSource: boolean;
  autoscrollToSource: boolean;
  singleClickOpen: boolean;
  singleClickExpand: boolean;
  previewTab: boolean;
  showMembers: boolean;
}

/** @testOnly */
export const DEFAULT_OPTIONS: Options = {
  showHidden: false,
  showExcluded: true,
  compact: true,
  foldersFirst: true,
  sortBy: "name",
  autoscrollFromSource: false,
  autoscrollToSource: false,
  singleClickOpen: false,
  singleClickExpand: false,
  previewTab: false,
  showMembers: false,
};

// Stored options over the defaults; a value of the wrong type keeps the default.
export function readOptions(stored: unknown): Options {
  const out = { ...DEFAULT_OPTIONS };
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return out;
  const s = stored as Record<string, unknown>;
  for (const key of Object.keys(DEFAULT_OPTIONS) as (keyof Options)[]) {
    if (key === "sortBy") continue;
    if (typeof s[key] === "boolean") (out as unknown as Record<string, boolean>)[key] = s[key] as boolean;
  }
  out.sortBy = s.sortBy === "type" || s.sortBy === "modified" ? s.sortBy : "name";
  return out;
}

export const readMode = (v: unknown): Mode => (MODES.includes(v as Mode) ? (v as Mode) : "project");

export interface Root {
  path: string;
  label: string;
  detail?: string;
}

export interface Entry {
  name: string;
  // Absolute.
  path: string;
  dir: boolean;
  symlink: boolean;
  // A FIFO, a socket or a device: shown with its kind.
  special: "fifo" | "socket" | "device" | null;
  modifiedMs: number | null;
  ignored: boolean;
  // The file's git state as the listing gives it.
  state: string | null;
}

interface Node {
  key: string;
  path: string;
  // The folders a compacted folder stands for, outermost first.
  chain: string[];
  label: string;
  dir: boolean;
  root: string;
  entry: Entry | null;
  ignored: boolean;
  symlink: boolean;
  placeholder?: boolean;
  // An outline symbol under its file: where it is named (0-based).
  member?: { line: number; col: number };
}

// A file or folder an operation acts on.
export interface Item {
  path: string;
  dir: boolean;
}

export interface Row {
  node: Node;
  level: number;
  expanded: boolean;
  expandable: boolean;
}

// An outline symbol as `doc_outline` gives it.
export interface Symbol {
  name: string;
  kind: string;
  selectionRange: { start: { line: number; col: number } };
  children?: Symbol[];
}

const memberKey = (file: string, kind: string, name: string) => `\0sym:${file}\0${kind}:${name}`;

export const trimSlash = (p: string) => (p.length > 1 ? p.replace(/\/+$/, "") : p);
export const parentOf = (p: string) => {
  const i = trimSlash(p).lastIndexOf("/");
  return i <= 0 ? "/" : p.slice(0, i);
};
export const baseName = (p: string) => trimSlash(p).slice(trimSlash(p).lastIndexOf("/") + 1);
export const within = (path: string, folder: string) => path === folder || path.startsWith(`${trimSlash(folder)}/`);

// The deepest root holding a path.
export function rootOf(roots: readonly Root[], path: string): Root | null {
  let best: Root | null = null;
  for (const r of roots) if (within(path, r.path) && (!best || r.path.length > best.path.length)) best = r;
  return best;
}

export const relativeTo = (root: string, path: string) => (path === root ? "" : path.slice(trimSlash(root).length + 1));

// A thread's roots: each worktree labelled by its repository's last segment (else its own); twins
// get the repository's parent folder in front.
export function threadRoots(worktrees: readonly { worktree: string; repo?: string | null }[]): Root[] {
  const seen = new Set<string>();
  const list = worktrees.filter((w) => {
    if (!w.worktree || seen.has(w.worktree)) return false;
    seen.add(w.worktree);
    return true;
  });
  const labelOf = (w: { worktree: string; repo?: string | null }) => baseName(w.repo || w.worktree);
  const counts = new Map<string, number>();
  for (const w of list) counts.set(labelOf(w), (counts.get(labelOf(w)) ?? 0) + 1);
  return list.map((w) => {
    const label = labelOf(w);
    const twin = (counts.get(label) ?? 0) > 1 && w.repo;
    return { path: trimSlash(w.worktree), label: twin ? `${baseName(parentOf(w.repo!))}/${label}` : label };
  });
}

// ---- hidden names ----

export const DEFAULT_HIDDEN = [
  "*.pyc",
  "*.pyo",
  "*.rbc",
  "*.yarb",
  "*~",
  ".DS_Store",
  ".git",
  ".hg",
  ".jj",
  ".svn",
  "CVS",
  "__pycache__",
  "_svn",
  "vssver.scc",
  "vssver2.scc",
  "Thumbs.db",
  "desktop.ini",
];

export function hiddenMatcher(patterns: readonly string[]): (name: string) => boolean {
  const exact = new Set<string>();
  const globs: RegExp[] = [];
  for (const p of patterns) {
    if (p.trim() === "" || p.includes("/")) continue;
    if (!/[*?]/.test(p)) {
      exact.add(p);
      continue;
    }
    const source = p
      .replace(/[.+^${}()|[\]\\]/g, "\\$&")
      .replace(/\*/g, ".*")
      .replace(/\?/g, ".");
    globs.push(new RegExp(`^${source}$`, "s"));
  }
  return (name) => exact.has(name) || globs.some((g) => g.test(name));
}

// ---- order ----

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
function compareNames(a: string, b: string): number {
  return collator.compare(a, b) || (a < b ? -1 : a > b ? 1 : 0);
}

const extensionOf = (name: string) => {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1) : "";
};

export function visibleEntries(
  entries: readonly Entry[],
  options: Options,
  hidden: (name: string) => boolean,
): Entry[] {
  const kept = entries.filter((e) => (options.showHidden || !hidden(e.name)) && (options.showExcluded || !e.ignored));
  // The back end lists folders first, then by name: its order stands.
  if (options.foldersFirst && options.sortBy === "name") return kept;
  return kept.sort((a, b) => {
    if (options.foldersFirst && a.dir !== b.dir) return a.dir ? -1 : 1;
    if (options.sortBy === "type") {
      const t = compareNames(extensionOf(a.name), extensionOf(b.name));
      if (t !== 0) return t;
    }
    if (options.sortBy === "modified") {
      const t = (b.modifiedMs ?? 0) - (a.modifiedMs ?? 0);
      if (t !== 0) return t;
    }
    return compareNames(a.name, b.name);
  });
}

// ---- rows ----

interface TreeInput {
  roots: readonly Root[];
  listings: ReadonlyMap<string, readonly Entry[]>;
  expanded: ReadonlySet<string>;
  options: Options;
  hidden: (name: string) => boolean;
  // The inline creation's placeholder: first child of this folder.
  placeholderIn?: string | null;
  // With showMembers: the outlines read so far, by file.
  outlines?: ReadonlyMap<string, readonly Symbol[]>;
}

const rootNode = (r: Root): Node => ({
  key: r.path,
  path: r.path,
  chain: [r.path],
  label: r.label,
  dir: true,
  root: r.path,
  entry: null,
  ignored: false,
  symlink: false,
});

const placeholderKey = (parent: string) => `\0new:${parent}`;

// The visible rows, depth first. A compacted folder takes the last folder of its chain as its key.
export function buildRows(input: TreeInput): Row[] {
  const { listings, expanded, options, hidden } = input;
  const rows: Row[] = [];
  const seen = new Set<string>();
  const symbols = (file: string, list: readonly Symbol[], root: string, level: number) => {
    const count = new Map<string, number>();
    for (const sym of list) {
      const base = memberKey(file, sym.kind, sym.name);
      const n = (count.get(base) ?? 0) + 1;
      count.set(base, n);
      const key = n === 1 ? base : `${base}#${n}`;
      const start = sym.selectionRange.start;
      const node: Node = {
        key,
        path: file,
        chain: [key],
        label: sym.name,
        dir: false,
        root,
        entry: null,
        ignored: false,
        symlink: false,
        member: { line: start.line, col: start.col },
      };
      const inner = sym.children ?? [];
      const open = inner.length > 0 && expanded.has(key);
      rows.push({ node, level, expanded: open, expandable: inner.length > 0 });
      if (open) symbols(file, inner, root, level + 1);
    }
  };
  const children = (folder: string, root: string, level: number) => {
    if (input.placeholderIn === folder) {
      rows.push({
        node: { ...rootNode({ path: folder, label: "" }), key: placeholderKey(folder), root, placeholder: true },
        level,
        expanded: false,
        expandable: false,
      });
    }
    const listing = listings.get(folder);
    if (!listing) return;
    for (const e of visibleEntries(listing, options, hidden)) {
      const chain = [e.path];
      let last = e;
      if (e.dir && options.compact) {
        for (;;) {
          const inner = listings.get(last.path);
          if (!inner || input.placeholderIn === last.path) break;
          const shown = visibleEntries(inner, options, hidden);
          if (shown.length !== 1 || !shown[0].dir || shown[0].ignored !== e.ignored) break;
          last = shown[0];
          chain.push(last.path);
        }
      }
      const node: Node = {
        key: last.path,
        path: last.path,
        chain,
        label: shownPath(chain.map(baseName).join("/")),
        dir: e.dir,
        root,
        entry: last,
        ignored: e.ignored,
        symlink: last.symlink,
      };
      const members = !e.dir && options.showMembers;
      const open = (e.dir || members) && expanded.has(last.path);
      rows.push({ node, level, expanded: open, expandable: e.dir || members });
      if (open && e.dir) children(last.path, root, level + 1);
      if (open && members) symbols(last.path, input.outlines?.get(last.path) ?? [], root, level + 1);
    }
  };
  for (const r of input.roots) {
    if (seen.has(r.path)) continue;
    seen.add(r.path);
    const open = expanded.has(r.path);
    rows.push({ node: rootNode(r), level: 0, expanded: open, expandable: true });
    if (open) children(r.path, r.path, 1);
  }
  return rows;
}

// ---- the file-list modes ----

// Each file under the deepest root holding it, or under a root made of its folder, with the folders
// between made as listings of their own.
export function fileListTree(
  roots: readonly Root[],
  files: readonly string[],
): { roots: Root[]; listings: Map<string, Entry[]> } {
  const outRoots: Root[] = [];
  const listings = new Map<string, Entry[]>();
  const add = (folder: string, entry: Entry) => {
    const list = listings.get(folder) ?? [];
    if (!list.some((e) => e.path === entry.path)) list.push(entry);
    listings.set(folder, list);
  };
  const entry = (path: string, dir: boolean): Entry => ({
    name: baseName(path),
    path,
    dir,
    symlink: false,
    special: null,
    modifiedMs: null,
    ignored: false,
    state: null,
  });
  for (const file of files) {
    let root = rootOf(roots, file) ?? outRoots.find((r) => r.path === parentOf(file)) ?? null;
    if (!root) {
      root = { path: parentOf(file), label: baseName(parentOf(file)) || "/", detail: parentOf(file) };
      outRoots.push(root);
    } else if (!outRoots.includes(root)) outRoots.push(root);
    let child = file;
    let dir = false;
    for (;;) {
      const folder = parentOf(child);
      add(folder, entry(child, dir));
      if (folder === root.path || folder === "/") break;
      child = folder;
      dir = true;
    }
  }
  for (const list of listings.values())
    list.sort((a, b) => (a.dir !== b.dir ? (a.dir ? -1 : 1) : compareNames(a.name, b.name)));
  const order = (r: Root) => roots.findIndex((x) => x.path === r.path);
  outRoots.sort((a, b) => (order(a) < 0 ? 1e9 : order(a)) - (order(b) < 0 ? 1e9 : order(b)));
  return { roots: outRoots, listings };
}

// ---- names ----

type NamePlatform = "linux" | "windows" | "macos";

// The platform whose name rules apply, by the user agent: Windows and macOS compare names without
// case, and Windows refuses more.
export function namePlatform(
  agent: string = typeof navigator === "undefined" ? "" : navigator.userAgent,
): NamePlatform {
  if (/Windows/i.test(agent)) return "windows";
  if (/Mac OS X|Macintosh/i.test(agent)) return "macos";
  return "linux";
}

const WINDOWS_BAD = /[<>:"|?*\\]/;
const WINDOWS_DEVICE = /^(con|prn|aux|nul|com\d|lpt\d)(\..*)?$/i;

interface NameCheck {
  error: string | null;
  warning: string | null;
}

// The check of a typed name before a create (`nested`: "/" makes folders) or a rename. `siblings`
// are the names in the target folder; `current` the name being renamed, which never collides.
export function checkName(
  name: string,
  t: (key: string, vars?: Record<string, string>) => string,
  opts: {
    nested: boolean;
    siblings: readonly string[];
    // Those of the siblings that are folders.
    folders?: readonly string[];
    current?: string;
    platform?: NamePlatform;
  },
): NameCheck {
  const platform = opts.platform ?? namePlatform();
  const fail = (key: string, vars?: Record<string, string>): NameCheck => ({ error: t(key, vars), warning: null });
  if (name.trim() === "") return fail("projectTree.name.empty");
  if (name.includes("\0")) return fail("projectTree.name.invalidChar");
  if (name.startsWith("/")) return fail(opts.nested ? "projectTree.name.startsWithSlash" : "projectTree.name.hasSlash");
  if (!opts.nested && name.includes("/")) return fail("projectTree.name.hasSlash");
  const segments = name.split("/");
  const last = segments.length - 1;
  for (let i = 0; i < segments.length; i++) {
    const s = segments[i];
    // A trailing "/" names a folder path: only inner empty segments count.
    if (s === "" && !(i === last && i > 0)) return fail("projectTree.name.emptySegment");
    if (s === "." || s === "..") return fail("projectTree.name.notValid", { name: s });
    if (platform === "windows" && (WINDOWS_BAD.test(s) || WINDOWS_DEVICE.test(s)))
      return fail("projectTree.name.notValidFile", { name: s });
    if (new TextEncoder().encode(s).length > 255) return fail("projectTree.name.tooLong");
  }
  const first = segments[0];
  const caseless = platform !== "linux";
  const same = (a: string, b: string) => (caseless ? a.toLowerCase() === b.toLowerCase() : a === b);
  const taken = opts.siblings.some((s) => same(s, first) && !(opts.current !== undefined && same(s, opts.current)));
  // A nested name may go through a folder that is there already.
  const through = segments.filter((s) => s !== "").length > 1 && (opts.folders ?? []).some((f) => same(f, first));
  if (taken && !through) return fail("projectTree.name.exists", { name: first });
  const warning = segments.some((s) => s !== s.trim()) ? t("projectTree.name.spaces") : null;
  return { error: null, warning };
}

// A name not yet used in the folder: the name itself, else "base copy.ext", "base copy 2.ext", …
export function freeName(name: string, dir: boolean, taken: readonly string[], caseless = false): string {
  const norm = (s: string) => (caseless ? s.toLowerCase() : s);
  const used = new Set(taken.map(norm));
  if (!used.has(norm(name))) return name;
  const dot = dir ? -1 : name.lastIndexOf(".");
  const [base, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ""];
  for (let n = 1; ; n++) {
    const candidate = `${base} copy${n === 1 ? "" : ` ${n}`}${ext}`;
    if (!used.has(norm(candidate))) return candidate;
  }
}

// The part of a file's name a rename selects: before the extension (a leading dot does not count).
export function stemLength(name: string, dir: boolean): number {
  const dot = name.lastIndexOf(".");
  return dir || dot <= 0 ? name.length : dot;
}

// ---- reference updates ----

// Edits of several items in one: an edit that overlaps one kept already is dropped.
export function mergeEdits(edits: readonly WorkspaceEdit[]): WorkspaceEdit {
  const files = new Map<string, TextEdit[]>();
  const before = (a: TextEdit["range"]["start"], b: TextEdit["range"]["start"]) =>
    a.line < b.line || (a.line === b.line && a.character <= b.character);
  const overlaps = (a: TextEdit, b: TextEdit) =>
    !(before(a.range.end, b.range.start) || before(b.range.end, a.range.start));
  for (const edit of edits)
    for (const f of edit.files) {
      const kept = files.get(f.path) ?? [];
      for (const e of f.edits) if (!kept.some((k) => overlaps(k, e))) kept.push(e);
      files.set(f.path, kept);
    }
  return { files: [...files].map(([path, edits]) => ({ path, edits })) };
}

// ---- refresh ----

interface FsChange {
  created: readonly string[];
  modified: readonly string[];
  removed: readonly string[];
}

interface RefreshPlan {
  drop: Set<string>;
  reload: Set<string>;
}

// Which listed folders a change drops (a removed path and every folder below it) and which it reads
// again (the parents of what changed, a listed folder that was itself modified or created).
export function planRefresh(listed: Iterable<string>, change: FsChange): RefreshPlan {
  const folders = [...listed];
  const listedSet = new Set(folders);
  const drop = new Set<string>();
  const reload = new Set<string>();
  for (const removed of change.removed) {
    for (const f of folders) if (within(f, removed)) drop.add(f);
    if (listedSet.has(parentOf(removed))) reload.add(parentOf(removed));
  }
  for (const p of [...change.created, ...change.modified]) {
    if (listedSet.has(parentOf(p))) reload.add(parentOf(p));
    if (listedSet.has(p)) {
      reload.add(p);
      drop.delete(p);
    }
  }
  for (const d of drop) reload.delete(d);
  return { drop, reload };
}

// Top-most paths: none lies inside another.
export function topMost(paths: readonly string[]): string[] {
  const sorted = [...new Set(paths)].sort((a, b) => a.length - b.length);
  const out: string[] = [];
  for (const p of sorted) if (!out.some((o) => within(p, o))) out.push(p);
  return out;
}

// Two listings equal entry by entry: the old one stays, so nothing drawn from it changes.
export function mergeListing(old: readonly Entry[] | undefined, next: Entry[]): readonly Entry[] {
  if (!old) return next;
  const byPath = new Map(old.map((e) => [e.path, e]));
  const same = (a: Entry, b: Entry) =>
    a.name === b.name &&
    a.dir === b.dir &&
    a.symlink === b.symlink &&
    a.special === b.special &&
    a.modifiedMs === b.modifiedMs &&
    a.ignored === b.ignored &&
    a.state === b.state;
  let changed = old.length !== next.length;
  const merged = next.map((e, i) => {
    const before = byPath.get(e.path);
    if (before && same(before, e)) {
      if (old[i] !== before) changed = true;
      return before;
    }
    changed = true;
    return e;
  });
  return changed ? merged : old;
}

// The expanded folders as the stored record keeps them: per root, paths relative to it ("" the root
// itself), at most EXPANDED_CAP each.
/** @testOnly */
export const EXPANDED_CAP = 3000;
export function storedExpanded(roots: readonly Root[], expanded: Iterable<string>): Record<string, string[]> {
  const out: Record<string, string[]> = {};
  for (const path of expanded) {
    const root = rootOf(roots, path);
    if (!root) continue;
    const list = (out[root.path] ??= []);
    if (list.length < EXPANDED_CAP) list.push(relativeTo(root.path, path));
  }
  return out;
}

export function restoredExpanded(roots: readonly Root[], stored: unknown): Set<string> {
  const out = new Set<string>();
  const record =
    stored && typeof stored === "object" && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {};
  for (const r of roots) {
    const list = record[r.path];
    if (!Array.isArray(list)) {
      out.add(r.path);
      continue;
    }
    for (const rel of list.slice(0, EXPANDED_CAP))
      if (typeof rel === "string" && !rel.split("/").includes("..")) out.add(rel === "" ? r.path : `${r.path}/${rel}`);
  }
  return out;
}

// ---- speed search ----

// How well a label matches what was typed: 3 contiguous, 2 at word starts and camel humps, 1 any
// subsequence, 0 none.
export function matchRank(label: string, typed: string): number {
  if (typed === "") return 0;
  const l = label.toLowerCase();
  const q = typed.toLowerCase();
  if (l.includes(q)) return 3;
  const starts: number[] = [];
  for (let i = 0; i < label.length; i++) {
    const c = label[i];
    const prev = label[i - 1];
    if (i === 0 || /[^A-Za-z0-9]/.test(prev) || (/[A-Z]/.test(c) && /[a-z]/.test(prev))) starts.push(i);
  }
  let k = 0;
  for (const s of starts) if (k < q.length && l[s] === q[k]) k++;
  if (k === q.length) return 2;
  return isSubsequence(q, l, { matchCase: true }) ? 1 : 0;
}
