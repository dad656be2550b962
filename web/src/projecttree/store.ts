// The project tree's state: the roots of the window's thread, the folders read so far (one read per
// folder at a time, late answers of earlier roots dropped), what is expanded and selected, the mode
// and options (kept in the UI state's `projectTree` member), and the refresh from `fs_changed`.
import { dropped } from "../floor/drops";
import { logFailure } from "../floor/notifications";
import { text } from "../i18n";
import { docClose, docOpen, docOutline } from "../ipc/documents";
import { fsList } from "../ipc/files";
import { Store } from "../state";
import { globalSetting, globalSettings } from "../settings/store";
import { projectScope, threadsState } from "../threads/store";
import { restoredUiState, updateUiMembers } from "../uistate/store";
import type { Json } from "../uistate/record";
import { vcsState } from "../vcs/state";
import { areas } from "../editor/area";
import { groups } from "../editor/layout";
import { onFsChanged, type FsChanged, type ListedEntry } from "./api";
import {
  baseName,
  DEFAULT_HIDDEN,
  hiddenMatcher,
  mergeListing,
  parentOf,
  planRefresh,
  readMode,
  readOptions,
  relativeTo,
  restoredExpanded,
  rootOf,
  storedExpanded,
  threadRoots,
  trimSlash,
  visibleEntries,
  within,
  type Entry,
  type Mode,
  type Options,
  type Root,
  type Symbol,
} from "./model";

interface Editing {
  parent: string;
  nodeKind: "file" | "dir";
  // The file template the new file is made from (its id).
  template?: string;
}

export interface TreeState {
  roots: Root[];
  threadId: string | null;
  listings: ReadonlyMap<string, readonly Entry[]>;
  expanded: ReadonlySet<string>;
  // In the file-list modes: the folders the user closed (every other one is open).
  collapsedLists: ReadonlySet<string>;
  selected: ReadonlySet<string>;
  lead: string | null;
  options: Options;
  mode: Mode;
  hidden: readonly string[];
  openFiles: readonly string[];
  changedFiles: readonly string[];
  editing: Editing | null;
  clipboard: { paths: string[]; cut: boolean } | null;
  dropTarget: string | null;
  revealRequest: { path: string; focus: boolean; seq: number } | null;
  outlines: ReadonlyMap<string, readonly Symbol[]>;
}

const EMPTY: TreeState = {
  roots: [],
  threadId: null,
  listings: new Map(),
  expanded: new Set(),
  collapsedLists: new Set(),
  selected: new Set(),
  lead: null,
  options: readOptions(undefined),
  mode: "project",
  hidden: DEFAULT_HIDDEN,
  openFiles: [],
  changedFiles: [],
  editing: null,
  clipboard: null,
  dropTarget: null,
  revealRequest: null,
  outlines: new Map(),
};

export const treeState = new Store<TreeState>(EMPTY);

export const isListMode = (mode: Mode) => mode === "openFiles" || mode === "changedFiles";

// ---- the stored part ----

let stored: Record<string, Json> = {};
let storeTimer: ReturnType<typeof setTimeout> | null = null;
const EXPANDED_SAVE_DELAY_MS = 300;

function writeStored(patch: Record<string, Json | undefined>): void {
  const next: Record<string, Json> = { ...stored };
  for (const [k, v] of Object.entries(patch)) {
    if (v === undefined) delete next[k];
    else next[k] = v;
  }
  stored = next;
  updateUiMembers({ projectTree: Object.keys(next).length > 0 ? next : undefined });
}

export function storedValue(key: string): Json | undefined {
  return stored[key];
}
export function setStoredValue(key: string, value: Json): void {
  writeStored({ [key]: value });
}

function saveExpandedSoon(): void {
  if (treeState.get().mode !== "project") return;
  if (storeTimer) clearTimeout(storeTimer);
  storeTimer = setTimeout(() => {
    storeTimer = null;
    const s = treeState.get();
    if (s.mode !== "project" || s.roots.length === 0) return;
    const mine = storedExpanded(s.roots, s.expanded);
    // Roots of other threads keep what they had.
    const old =
      stored.expanded && typeof stored.expanded === "object" && !Array.isArray(stored.expanded) ? stored.expanded : {};
    writeStored({ expanded: { ...(old as Record<string, Json>), ...mine } });
  }, EXPANDED_SAVE_DELAY_MS);
}

// ---- reading folders ----

let generation = 0;
const reads = new Map<string, Promise<void>>();

function toEntry(root: string, e: ListedEntry): Entry {
  return {
    name: e.name,
    path: `${root}/${e.path}`,
    dir: e.isDir,
    symlink: e.symlink === true,
    special: e.special ?? null,
    modifiedMs: typeof e.modifiedMs === "number" ? e.modifiedMs : null,
    ignored: e.ignored === true,
    state: typeof e.state === "string" ? e.state : null,
  };
}

const hiddenOf = (s: TreeState) => hiddenMatcher(s.hidden);

function dropBelow(s: TreeState, folder: string, collapse: boolean): TreeState {
  const listings = new Map(s.listings);
  for (const k of listings.keys()) if (within(k, folder)) listings.delete(k);
  const expanded = collapse ? new Set([...s.expanded].filter((k) => !within(k, folder))) : s.expanded;
  return { ...s, listings, expanded };
}

// Reads a folder of the tree; joins a read of it that runs, and skips a folder already read unless forced.
export function readFolder(path: string, force = false): Promise<void> {
  const s = treeState.get();
  const root = rootOf(s.roots, path);
  if (!root) return Promise.reject(new Error(text("projectTree.error.outsideRoots", { path })));
  const running = reads.get(path);
  if (running) return force ? running.then(() => readFolder(path, true)) : running;
  if (!force && s.listings.has(path)) return Promise.resolve();
  const gen = generation;
  const read = fsList(s.threadId, root.path, relativeTo(root.path, path))
    .then(
      (list) => {
        if (gen !== generation) return;
        const entries = list.map((e) => toEntry(root.path, e));
        treeState.update((t) => {
          const merged = mergeListing(t.listings.get(path), entries);
          if (merged === t.listings.get(path)) return t;
          const listings = new Map(t.listings);
          listings.set(path, merged);
          return { ...t, listings };
        });
        const now = treeState.get();
        if (now.options.compact) {
          const shown = visibleEntries(now.listings.get(path) ?? [], now.options, hiddenOf(now));
          if (shown.length === 1 && shown[0].dir && !shown[0].ignored && !now.listings.has(shown[0].path))
            void readFolder(shown[0].path).catch(dropped(`${shown[0].path} could not be read`));
        }
      },
      (e: unknown) => {
        if (gen !== generation) return;
        if (path === root.path) {
          treeState.update((t) => ({ ...t, listings: new Map(t.listings).set(path, []) }));
        } else if (treeState.get().listings.has(path)) {
          treeState.update((t) => dropBelow(t, path, true));
        }
        logFailure(`listing ${path}`, e);
      },
    )
    .finally(() => {
      if (reads.get(path) === read) reads.delete(path);
    });
  reads.set(path, read);
  return read;
}

// ---- roots ----

function setRoots(roots: Root[], threadId: string | null): void {
  const s = treeState.get();
  const same =
    s.threadId === threadId &&
    s.roots.length === roots.length &&
    s.roots.every((r, i) => r.path === roots[i].path && r.label === roots[i].label);
  if (same) return;
  generation++;
  reads.clear();
  modeExpanded.clear();
  const expanded = s.mode === "project" ? restoredExpanded(roots, stored.expanded) : new Set<string>();
  treeState.set({
    ...s,
    roots,
    threadId,
    listings: new Map(),
    expanded,
    collapsedLists: new Set(),
    selected: new Set(),
    lead: null,
    editing: null,
    clipboard: null,
    dropTarget: null,
    revealRequest: null,
    outlines: new Map(),
  });
  for (const path of expanded)
    if (rootOf(roots, path)) void readFolder(path).catch(dropped(`${path} could not be read again`));
}

// ---- expansion, selection, reveal ----

export function toggleFolder(chain: readonly string[], open?: boolean): void {
  const s = treeState.get();
  const key = chain[chain.length - 1];
  if (isListMode(s.mode)) {
    const collapsed = new Set(s.collapsedLists);
    const now = open ?? collapsed.has(key);
    if (now) collapsed.delete(key);
    else collapsed.add(key);
    treeState.set({ ...s, collapsedLists: collapsed });
    return;
  }
  const expanded = new Set(s.expanded);
  const now = open ?? !expanded.has(key);
  for (const p of chain) {
    if (now) expanded.add(p);
    else expanded.delete(p);
  }
  treeState.set({ ...s, expanded });
  if (now) for (const p of chain) void readFolder(p).catch((e: unknown) => logFailure(`listing ${p}`, e));
  saveExpandedSoon();
}

// ---- members ----

const outlineReads = new Map<string, Promise<void>>();

// The outline of a file, for its member rows.
export function readOutline(file: string): Promise<void> {
  const s = treeState.get();
  const root = rootOf(s.roots, file);
  if (!root || !s.threadId) return Promise.resolve();
  const running = outlineReads.get(file);
  if (running) return running;
  const gen = generation;
  const threadId = s.threadId;
  const read = (async () => {
    const doc = await docOpen(threadId, root.path, relativeTo(root.path, file));
    try {
      const outline = await docOutline(doc.id);
      if (gen === generation)
        treeState.update((t) => ({ ...t, outlines: new Map(t.outlines).set(file, outline as Symbol[]) }));
    } finally {
      await docClose(doc.id).catch(dropped(`the outline's copy of ${file} could not be closed`));
    }
  })()
    .catch((e: unknown) => logFailure(`the outline of ${file}`, e))
    .finally(() => outlineReads.delete(file));
  outlineReads.set(file, read);
  return read;
}

// A file's members or a member's children shown or hidden.
export function toggleMembers(key: string, file: string): void {
  const s = treeState.get();
  const expanded = new Set(s.expanded);
  if (expanded.has(key)) expanded.delete(key);
  else expanded.add(key);
  treeState.set({ ...s, expanded });
  if (key === file && expanded.has(key) && !s.outlines.has(file)) void readOutline(file);
}

export function select(keys: readonly string[], lead: string | null): void {
  treeState.update((s) => ({ ...s, selected: new Set(keys), lead }));
}

let revealSeq = 0;

// Expands every folder from the root to the path, reads them, and asks the view to show the path.
export async function reveal(path: string, focus: boolean): Promise<void> {
  const s = treeState.get();
  const root = rootOf(s.roots, path);
  if (!root) return;
  const folders: string[] = [];
  for (let p = parentOf(path); within(p, root.path); p = parentOf(p)) {
    folders.unshift(p);
    if (p === root.path) break;
  }
  if (!isListMode(s.mode)) {
    treeState.update((t) => ({ ...t, expanded: new Set([...t.expanded, ...folders]) }));
    saveExpandedSoon();
    for (const f of folders) await readFolder(f).catch((e: unknown) => logFailure(`listing ${f}`, e));
  } else {
    treeState.update((t) => ({
      ...t,
      collapsedLists: new Set([...t.collapsedLists].filter((c) => !folders.includes(c))),
    }));
  }
  treeState.update((t) => ({ ...t, revealRequest: { path, focus, seq: ++revealSeq } }));
}

export function revealDone(seq: number): void {
  treeState.update((s) => (s.revealRequest?.seq === seq ? { ...s, revealRequest: null } : s));
}

// ---- modes and options ----

const modeExpanded = new Map<Mode, ReadonlySet<string>>();

export function setMode(mode: Mode): void {
  const s = treeState.get();
  if (s.mode === mode) return;
  modeExpanded.set(s.mode, isListMode(s.mode) ? s.collapsedLists : s.expanded);
  const back = modeExpanded.get(mode);
  const expanded = isListMode(mode)
    ? s.expanded
    : (back ?? (mode === "project" ? restoredExpanded(s.roots, stored.expanded) : new Set(s.roots.map((r) => r.path))));
  treeState.set({
    ...s,
    mode,
    expanded,
    collapsedLists: isListMode(mode) ? (back ?? new Set()) : s.collapsedLists,
    selected: new Set(),
    lead: null,
    editing: null,
  });
  writeStored({ mode });
  if (!isListMode(mode)) for (const p of expanded) void readFolder(p).catch(dropped(`${p} could not be read again`));
}

export function setOption<K extends keyof Options>(key: K, value: Options[K]): void {
  const s = treeState.get();
  const options = { ...s.options, [key]: value };
  treeState.set({ ...s, options });
  writeStored({ options: options as unknown as Json });
}

// Only the roots stay open (nothing in the file-list modes), and the tree takes the focus.
export function collapseAll(): void {
  (document.querySelector(".pt-tree") as HTMLElement | null)?.focus();
  treeState.update((s) =>
    isListMode(s.mode)
      ? { ...s, collapsedLists: new Set(listFolders(s)) }
      : { ...s, expanded: new Set(s.roots.map((r) => r.path)) },
  );
  saveExpandedSoon();
}

function listFolders(s: TreeState): string[] {
  const out = new Set<string>();
  for (const f of s.mode === "openFiles" ? s.openFiles : s.changedFiles)
    for (let p = parentOf(f); p !== "/" && !out.has(p); p = parentOf(p)) out.add(p);
  return [...out];
}

const EXPAND_ALL_LIMIT = 400;

// Breadth first from the lead folder (or every root), reading each, ignored and linked folders left
// closed, at most EXPAND_ALL_LIMIT folders.
export async function expandAll(): Promise<void> {
  const s = treeState.get();
  if (isListMode(s.mode)) {
    treeState.set({ ...s, collapsedLists: new Set() });
    return;
  }
  const lead = s.lead && s.listings.has(s.lead) ? s.lead : null;
  const queue = lead ? [lead] : s.roots.map((r) => r.path);
  let count = 0;
  const gen = generation;
  while (queue.length > 0 && count < EXPAND_ALL_LIMIT && gen === generation) {
    const folder = queue.shift()!;
    count++;
    treeState.update((t) => ({ ...t, expanded: new Set(t.expanded).add(folder) }));
    await readFolder(folder).catch((e: unknown) => logFailure(`listing ${folder}`, e));
    for (const e of treeState.get().listings.get(folder) ?? [])
      if (e.dir && !e.ignored && !e.symlink) queue.push(e.path);
  }
  saveExpandedSoon();
}

// ---- refresh ----

function applyFsChange(change: FsChanged): void {
  const s = treeState.get();
  if (s.roots.length === 0) return;
  if (s.threadId && change.threadId !== s.threadId) return;
  const removed = change.removed ?? [];
  // A folder whose read is under way counts as listed: that read may have looked before the change.
  const known = new Set([...s.listings.keys(), ...reads.keys()]);
  const modified = change.modified ?? [];
  const plan = planRefresh(known, { created: change.created ?? [], modified, removed });
  // A root told of as modified itself: its watch has just begun, and what was read before may be stale.
  const whole = s.roots.filter((r) => modified.includes(r.path)).map((r) => r.path);
  for (const folder of known)
    if (whole.some((w) => within(folder, w)) && !plan.drop.has(folder)) plan.reload.add(folder);
  const gone = (k: string) => removed.some((r) => within(k, r));
  if (plan.drop.size > 0 || s.selected.size > 0) {
    treeState.update((t) => {
      let next = t;
      for (const d of plan.drop) next = dropBelow(next, d, true);
      const selected = [...t.selected].filter((k) => !gone(k));
      return {
        ...next,
        selected: selected.length === t.selected.size ? t.selected : new Set(selected),
        lead: t.lead && gone(t.lead) ? null : t.lead,
      };
    });
  }
  for (const folder of plan.reload) void readFolder(folder, true).catch(dropped(`${folder} could not be read again`));
  // Outlines of changed files are read again where they are shown; those of removed paths go.
  const stale = [...s.outlines.keys()].filter((f) => gone(f) || (change.modified ?? []).includes(f));
  if (stale.length > 0) {
    treeState.update((t) => {
      const outlines = new Map(t.outlines);
      for (const f of stale) outlines.delete(f);
      return { ...t, outlines };
    });
    const now = treeState.get();
    for (const f of stale) if (!gone(f) && now.options.showMembers && now.expanded.has(f)) void readOutline(f);
  }
}

// Re-reads folders and every listed folder below them.
export function reloadFolders(folders: readonly string[]): void {
  const listed = [...treeState.get().listings.keys()];
  const all = new Set<string>();
  for (const f of folders) for (const l of listed) if (within(l, f)) all.add(l);
  for (const f of all) void readFolder(f, true).catch(dropped(`${f} could not be read again`));
}

// ---- following the window ----

const EXCLUDED_STATUS = new Set(["untracked", "ignored", "deleted"]);

// The window's project folder, the tree's root while no thread is shown (the workbench tells it).
let projectFolder: string | null = null;

export function setTreeProjectFolder(folder: string | null): void {
  const next = folder ? trimSlash(folder) : null;
  if (next === projectFolder) return;
  projectFolder = next;
  if (users > 0) follow();
}

function follow(): void {
  const t = threadsState.get();
  const thread = t.list.find((r) => r.id === t.active) ?? null;
  // The project's folder, its files opened in the editor of the thread shown, if any.
  if ((!thread || projectScope.get()) && projectFolder) {
    setRoots([{ path: projectFolder, label: baseName(projectFolder) }], thread?.id ?? null);
    return;
  }
  const worktrees = (thread?.roots ?? []) as { worktree: string; repo?: string }[];
  setRoots(threadRoots(worktrees), thread?.id ?? null);
}

function followVcs(): void {
  const files = vcsState
    .get()
    .status.filter((r) => {
      const st = r.unstaged ?? r.staged;
      return st !== null && !EXCLUDED_STATUS.has(st);
    })
    .map((r) => r.path.replace(/\\/g, "/"));
  const s = treeState.get();
  if (files.length === s.changedFiles.length && files.every((f, i) => f === s.changedFiles[i])) return;
  treeState.set({ ...s, changedFiles: files });
}

function followEditors(): void {
  const s = treeState.get();
  const area = s.threadId ? areas.get()[s.threadId] : undefined;
  const files = area
    ? [
        ...new Set(
          groups(area.layout).flatMap((g) => g.tabs.map((tab) => `${tab.root.replace(/\/+$/, "")}/${tab.path}`)),
        ),
      ]
    : [];
  if (files.length === s.openFiles.length && files.every((f, i) => f === s.openFiles[i])) return;
  treeState.set({ ...s, openFiles: files });
}

function followSettings(): void {
  const value = globalSetting(globalSettings.get(), "files.ignoredNames");
  const hidden =
    Array.isArray(value) && value.every((v) => typeof v === "string") ? (value as string[]) : DEFAULT_HIDDEN;
  if (hidden !== treeState.get().hidden) treeState.update((s) => ({ ...s, hidden }));
}

function restore(): void {
  const members = restoredUiState.get();
  if (!members) return;
  const record = members.projectTree;
  stored = record && typeof record === "object" && !Array.isArray(record) ? { ...record } : {};
  const s = treeState.get();
  treeState.set({ ...s, options: readOptions(stored.options), mode: readMode(stored.mode) });
  // The roots come back with the stored expanded folders.
  const roots = s.roots;
  const threadId = s.threadId;
  treeState.update((t) => ({ ...t, roots: [], threadId: null }));
  setRoots(roots, threadId);
}

let users = 0;
let stop: (() => void) | null = null;

// While the Project window exists: the thread's roots, its open files, the version-control status
// and the disk's changes.
export function startTree(): () => void {
  if (users++ === 0) {
    let restored = false;
    const restoreOnce = () => {
      if (restored || !restoredUiState.get()) return;
      restored = true;
      restore();
    };
    const offs = [
      threadsState.subscribe(() => {
        follow();
        followEditors();
      }),
      projectScope.subscribe(follow),
      vcsState.subscribe(followVcs),
      areas.subscribe(followEditors),
      globalSettings.subscribe(followSettings),
      restoredUiState.subscribe(restoreOnce),
      onFsChanged(applyFsChange),
    ];
    restoreOnce();
    follow();
    followVcs();
    followEditors();
    followSettings();
    stop = () => offs.forEach((off) => off());
  }
  return () => {
    if (--users === 0) {
      stop?.();
      stop = null;
    }
  };
}
