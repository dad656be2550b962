// The editor areas of the window's threads: their state, kept in the UI state's `editors` member,
// and what a person does with tabs (open, close with the unsaved-changes question, split, back and
// forward, Go to Line).
import { dropped } from "../floor/drops";
import { showScopeFile, viewScope } from "../floor/viewScope";
import { Store } from "../state";
import { projectScope, showProjectScope, threadOfRepository, threadsState } from "../threads/store";
import { vcsState } from "../vcs/state";
import { restoredUiState, updateUiMembers } from "../uistate/store";
import type { Json } from "../uistate/record";
import { markRecent } from "./api";
import { reportSaveFailure, type DocumentModel } from "./document";
import {
  activate,
  closeTabs,
  dropEmptyGroups,
  emptyArea,
  focusedGroup,
  followMove,
  groupShowing,
  groups,
  HISTORY_NEAR_LINES,
  keepOpen,
  keysToClose,
  moveHistory,
  moveTab,
  movedPath,
  openFile,
  pushHistory,
  restoredArea,
  savedArea,
  splitGroup,
  tabKey,
  unsplit,
  type AreaState,
  type CloseKind,
  type OpenOptions,
  type Tab,
  tabsOverLimit,
} from "./layout";
import { documentManager, managersOf, threadPrefs } from "./manager";
import { isVirtualPath } from "./virtual";
import { flushCaretFollows } from "./caretFollow";

export const areas = new Store<Record<string, AreaState>>({});

export function areaOf(threadId: string): AreaState {
  return areas.get()[threadId] ?? emptyArea();
}

function persist(all: Record<string, AreaState>): void {
  const editors: Record<string, Json> = {};
  for (const [id, area] of Object.entries(all)) {
    const saved = savedArea(area);
    if (saved) editors[id] = saved as Json;
  }
  updateUiMembers({ editors });
}

let restored = false;

// The areas come back with the window's UI state, once.
export function startAreas(): () => void {
  const take = () => {
    const members = restoredUiState.get();
    if (!members || restored) return;
    restored = true;
    const next: Record<string, AreaState> = {};
    for (const [id, saved] of Object.entries(members.editors)) next[id] = restoredArea(saved);
    areas.set({ ...next, ...areas.get() });
  };
  take();
  return restoredUiState.subscribe(take);
}

export function setArea(threadId: string, next: AreaState): void {
  const all = { ...areas.get(), [threadId]: next };
  areas.set(all);
  persist(all);
}

export function threadRoots(threadId: string): string[] {
  const t = threadsState.get().list.find((r) => r.id === threadId);
  return (t?.roots ?? []).map((r) => r.worktree).filter((w) => !!w);
}

export function activeThreadId(): string | null {
  return threadsState.get().active;
}

// Where Go to File searches: the active thread's roots; or, while the window shows its project's own
// folder (no thread shown, or the folder chosen), the repositories of that scope a thread works on,
// through that thread, whose editor opens what is chosen (`lent`).
export function fileSearchScope(): { threadId: string; roots: string[]; lent: boolean } | null {
  const active = activeThreadId();
  if (active && !projectScope.get()) return { threadId: active, roots: threadRoots(active), lent: false };
  let threadId: string | null = null;
  const roots: string[] = [];
  for (const repository of vcsState.get().roots) {
    const writer = threadOfRepository(repository);
    if (!writer || (threadId !== null && writer.threadId !== threadId)) continue;
    threadId = writer.threadId;
    roots.push(writer.root);
  }
  return threadId ? { threadId, roots, lent: true } : null;
}

// Opens a file Go to File found, showing the thread that lends its editor with the window's scope kept.
export function openFoundFile(
  scope: { threadId: string; lent: boolean },
  root: string,
  path: string,
  opts: OpenOptions = {},
): void {
  if (scope.lent) showProjectScope(scope.threadId);
  openInEditor(scope.threadId, root, path, opts);
}

// The root of the thread that holds an absolute path, and the path inside it.
export function locate(threadId: string, absolute: string): { root: string; path: string } | null {
  const clean = absolute.replace(/\\/g, "/");
  const roots = threadRoots(threadId).sort((a, b) => b.length - a.length);
  for (const root of roots) {
    const r = root.replace(/\/+$/, "");
    if (clean.startsWith(`${r}/`)) return { root, path: clean.slice(r.length + 1) };
  }
  return null;
}

export function openInEditor(threadId: string, root: string, path: string, opts: OpenOptions = {}): void {
  const before = areaOf(threadId);
  const left = activeTabOf(before);
  const { tabs } = threadPrefs(threadId).get();
  let next = openFile(before, root, path, { atEnd: tabs.openAtEnd, ...opts });
  // Past the tab limit the group lets go of the tabs the policy picks.
  const group = focusedGroup(next);
  const dirty = (t: Tab) => documentManager(threadId, t.root).get(t.path)?.getMeta().dirty ?? false;
  const over = tabsOverLimit(next, group.id, tabs.tabLimit, tabs.closingPolicy, dirty);
  if (over.length > 0) next = closeTabs(next, group.id, over);
  setArea(threadId, next);
  leaving(threadId, left, activeTabOf(next));
  // The shown file goes first in Recent Files; the list only orders, so a failure changes nothing.
  // A virtual document is no file of the thread to list.
  if (!isVirtualPath(path))
    markRecent(threadId, root, path).catch(dropped(`${path} could not be marked as opened recently`));
}

// The file the shown thread's editor shows, for the views and messages about one file.
function tellShownFile(): void {
  const thread = viewScope.get().thread;
  if (thread === null) return;
  const tab = activeTabOf(areaOf(thread));
  showScopeFile(thread, tab ? `${tab.root.replace(/\/+$/, "")}/${tab.path}` : null);
}
areas.subscribe(tellShownFile);
viewScope.subscribe(tellShownFile);

function activeTabOf(area: AreaState): Tab | null {
  const g = focusedGroup(area);
  return g.tabs.find((t) => tabKey(t) === g.active) ?? null;
}

// The document left behind when the shown tab changes is saved automatically.
function leaving(threadId: string, left: Tab | null, now: Tab | null): void {
  if (!left || (now && tabKey(left) === tabKey(now))) return;
  documentManager(threadId, left.root).autoSaveDocument(left.path);
}

export function activateTab(threadId: string, groupId: string, key: string): void {
  const before = areaOf(threadId);
  const left = activeTabOf(before);
  const next = activate(before, groupId, key);
  setArea(threadId, next);
  leaving(threadId, left, activeTabOf(next));
}

export function keepEditedTab(threadId: string, groupId: string, key: string): void {
  const area = areaOf(threadId);
  const group = groups(area.layout).find((g) => g.id === groupId);
  if (group?.tabs.some((t) => tabKey(t) === key && t.preview)) setArea(threadId, keepOpen(area, groupId, key));
}

export function focusGroup(threadId: string, groupId: string): void {
  const area = areaOf(threadId);
  if (area.focus !== groupId) setArea(threadId, { ...area, focus: groupId });
}

interface UnsavedQuestion {
  documents: { path: string; conflict: boolean }[];
  answer(choice: "cancel" | "discard" | "save"): void;
}

export const unsavedQuestion = new Store<UnsavedQuestion | null>(null);

function ask(documents: UnsavedQuestion["documents"]): Promise<"cancel" | "discard" | "save"> {
  // A second question answers the first with Cancel.
  unsavedQuestion.get()?.answer("cancel");
  return new Promise((resolve) => {
    const question: UnsavedQuestion = {
      documents,
      answer: (choice) => {
        if (unsavedQuestion.get() === question) unsavedQuestion.set(null);
        resolve(choice);
      },
    };
    unsavedQuestion.set(question);
  });
}

// Before tabs close: their documents that no other tab shows are saved when auto-save is on, and
// the user is asked about those still dirty. Answers whether the close goes ahead.
async function mayClose(threadId: string, after: AreaState, closing: Tab[]): Promise<boolean> {
  const shown = new Set(groups(after.layout).flatMap((g) => g.tabs.map(tabKey)));
  const leaving = closing.filter((t) => !shown.has(tabKey(t)));
  const models = leaving.flatMap((t) => {
    const m = documentManager(threadId, t.root).get(t.path);
    // A document being saved is on its way to disk: its close waits for the save, unasked.
    return m && m.getMeta().dirty && !m.virtual && !m.isSaving() ? [m] : [];
  });
  const autoSave = threadPrefs(threadId).get().autoSave;
  const remaining: DocumentModel[] = [];
  for (const m of models) {
    if (autoSave && !m.getMeta().conflict) {
      try {
        await m.save("auto");
        continue;
      } catch (e) {
        reportSaveFailure(m.path, e);
      }
    }
    if (m.getMeta().dirty) remaining.push(m);
  }
  return askToSave(remaining);
}

// The unsaved-changes question over `models`, and their saves on Save; whether to go ahead.
async function askToSave(models: DocumentModel[]): Promise<boolean> {
  if (models.length === 0) return true;
  const choice = await ask(models.map((m) => ({ path: m.path, conflict: m.getMeta().conflict })));
  if (choice === "cancel") return false;
  if (choice === "discard") return true;
  let ok = true;
  for (const m of models) {
    try {
      await m.save("explicit");
    } catch (e) {
      ok = false;
      reportSaveFailure(m.path, e);
    }
  }
  return ok;
}

// Before a thread is deleted: its documents with unsaved changes are offered for saving; false when
// the user cancelled (or a save failed), so the deletion does not start.
export function offerToSaveThread(threadId: string): Promise<boolean> {
  return askToSave(managersOf(threadId).flatMap((m) => m.dirtyModels().filter((d) => !d.isSaving())));
}

export async function closeInGroup(threadId: string, groupId: string, key: string, kind: CloseKind): Promise<void> {
  const area = areaOf(threadId);
  const group = groups(area.layout).find((g) => g.id === groupId);
  if (!group) return;
  const dirty = (t: Tab) => documentManager(threadId, t.root).get(t.path)?.getMeta().dirty ?? false;
  const keys = keysToClose(group, key, kind, dirty);
  if (keys.length === 0) return;
  const closing = group.tabs.filter((t) => keys.includes(tabKey(t)));
  const after = dropEmptyGroups(closeTabs(area, groupId, keys));
  if (!(await mayClose(threadId, after, closing))) return;
  const then = threadPrefs(threadId).get().tabs.activateOnClose;
  setArea(threadId, dropEmptyGroups(closeTabs(areaOf(threadId), groupId, keys, then)));
}

// How a folder is shown in the project view (set by the project view; the navigation bar's folders).
let folderRevealer: ((absolute: string) => void) | null = null;

export function setFolderRevealer(reveal: ((absolute: string) => void) | null): void {
  folderRevealer = reveal;
}

export function revealFolder(absolute: string): void {
  folderRevealer?.(absolute);
}

// A file or folder renamed or moved (paths relative to `root`): its tabs follow it.
export function followMovedFile(threadId: string, root: string, from: string, to: string): void {
  const before = areaOf(threadId);
  const next = followMove(before, root, from, to);
  if (next !== before) setArea(threadId, next);
}

// Files or folders deleted (paths relative to `root`): their tabs close, but for documents with
// changes not saved, which stay open to be saved again or dropped.
export function closeDeletedFiles(threadId: string, root: string, paths: readonly string[]): void {
  let area = areaOf(threadId);
  const manager = documentManager(threadId, root);
  for (const g of groups(area.layout)) {
    const gone = g.tabs
      .filter((t) => t.root === root && paths.some((p) => movedPath(t.path, p, p) !== null))
      .filter((t) => !manager.get(t.path)?.getMeta().dirty)
      .map(tabKey);
    if (gone.length > 0) area = closeTabs(area, g.id, gone);
  }
  if (area !== areaOf(threadId)) setArea(threadId, dropEmptyGroups(area));
}

// A tab whose file is gone leaves every group.
export function dropTab(threadId: string, key: string): void {
  let area = areaOf(threadId);
  for (const g of groups(area.layout)) if (g.tabs.some((t) => tabKey(t) === key)) area = closeTabs(area, g.id, [key]);
  setArea(threadId, dropEmptyGroups(area));
}

// A tab dragged to `index` of a strip of the same thread. The tab left behind as the shown one is
// saved as on any change of the shown tab.
export function dragTab(threadId: string, fromGroup: string, key: string, toGroup: string, index: number): void {
  const before = areaOf(threadId);
  const left = activeTabOf(before);
  const next = moveTab(before, fromGroup, key, toGroup, index);
  if (next === before) return;
  setArea(threadId, next);
  leaving(threadId, left, activeTabOf(next));
}

export function split(threadId: string, groupId: string, direction: "row" | "column"): void {
  setArea(threadId, splitGroup(areaOf(threadId), groupId, direction));
}

export function unsplitGroup(threadId: string, groupId: string): void {
  setArea(threadId, unsplit(areaOf(threadId), groupId));
}

// The next group in layout order, or a new one on the right; the tab moves there.
export function moveToOpposite(threadId: string, groupId: string, key: string): void {
  let area = areaOf(threadId);
  const all = groups(area.layout);
  const from = all.find((g) => g.id === groupId);
  const tab = from?.tabs.find((t) => tabKey(t) === key);
  if (!from || !tab) return;
  let target = all[all.indexOf(from) + 1];
  if (!target) {
    area = splitGroup(area, groupId, "row", false);
    target = focusedGroup(area);
  }
  area = openFile(area, tab.root, tab.path, {
    group: target.id,
    explicit: true,
    silent: true,
    ...(tab.asText ? { asText: true } : {}),
  });
  area = dropEmptyGroups(closeTabs(area, groupId, [key]));
  setArea(threadId, area);
}

export function navigate(threadId: string, step: -1 | 1): void {
  flushCaretFollows();
  const moved = moveHistory(areaOf(threadId), step);
  if (!moved) return;
  const { entry } = moved;
  const showing = groupShowing(moved.area, entry.root, entry.path);
  setArea(
    threadId,
    openFile(moved.area, entry.root, entry.path, {
      explicit: true,
      silent: true,
      ...(showing ? { group: showing.id } : {}),
      at: { line: entry.line, col: entry.col },
    }),
  );
}

// The caret moved in a tab: a history entry each time it has gone more than 10 lines from the last.
export function caretMoved(threadId: string, root: string, path: string, line: number, col: number): void {
  const area = areaOf(threadId);
  const current = area.history.entries[area.history.index];
  if (current && current.root === root && current.path === path && Math.abs(current.line - line) <= HISTORY_NEAR_LINES)
    return;
  setArea(threadId, pushHistory(area, { root, path, line, col, time: Date.now() }));
}

// A jump's place (where it was made from, then with `landing` where it landed in the same file): a
// history entry, so that Back returns there. An origin within 10 lines of the current entry takes its
// place; a landing never takes the origin's.
export function pushPlace(
  threadId: string,
  place: { root: string; path: string; line: number; col: number },
  opts: { landing?: boolean } = {},
): void {
  // A caret move not yet told comes first: it is older than the jump.
  flushCaretFollows();
  setArea(threadId, pushHistory(areaOf(threadId), { ...place, time: Date.now() }, opts));
}

export const lastEdit = new Map<string, { root: string; path: string; line: number; col: number; time: number }>();

export function saveAllOfThread(threadId: string): Promise<unknown> {
  return Promise.all(managersOf(threadId).map((m) => m.saveAll("explicit"))).catch((e) => reportSaveFailure(null, e));
}

// Go to Line's input: "12", "12:5", spaces allowed; null when it is neither.
export function parseLineColumn(input: string): { line: number; col: number | null } | null {
  const m = /^\s*(\d+)\s*(?::\s*(\d*)\s*)?$/.exec(input);
  if (!m) return null;
  return { line: Number(m[1]), col: m[2] ? Number(m[2]) : null };
}
