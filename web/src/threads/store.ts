// The threads this window shows: the catalog's list, read at start, on catalog_changed and when the
// window gets the focus back; the active thread; and the per-thread changes that arrive as events.
import { dropped } from "../floor/drops";
import { newestRead } from "../floor/newestRead";
import { reportFailure } from "../floor/notifications";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { Store } from "../state";
import {
  catalogProblems,
  catalogReload,
  onCatalogChanged,
  onDevelopmentDeleteFinished,
  onThreadDeleteFinished,
  onThreadEventsMissed,
  onThreadStateChanged,
  threadsList,
  type CatalogProblem,
  type DeleteFinished,
  type ThreadRecord,
} from "./api";

interface ThreadsState {
  list: ThreadRecord[];
  active: string | null;
  // The records the catalog could not read.
  problems?: CatalogProblem[];
  ready: boolean;
  error: string | null;
}

export const threadsState = new Store<ThreadsState>({
  list: [],
  active: null,
  problems: [],
  ready: false,
  error: null,
});

// The threads whose deletion has closed their worktrees to writes, for the editor to stop editing
// and saving there. A thread's record carries the deletion's mark from the moment the back end
// closes the folders (catalog_changed names it then, in every window); the folders open again when
// the deletion ends in any way but a partial removal, which keeps them closed for the one that
// finishes it.
export const closedForDeletion = new Store<ReadonlySet<string>>(new Set());
// The marked threads whose deletion ended with their folders open again, until a later change of
// the catalog names them (a deletion tried anew).
const reopened = new Set<string>();
// The threads deleted whole, by their own deletion or their development's, stay closed: a save the
// page still held would bring a file back where their worktree was.
const gone = new Set<string>();

function updateClosed(list: readonly ThreadRecord[]): void {
  const closed = new Set(list.filter((t) => t.deleting && !reopened.has(t.id)).map((t) => t.id));
  for (const id of gone) closed.add(id);
  const now = closedForDeletion.get();
  if (closed.size !== now.size || [...closed].some((id) => !now.has(id))) closedForDeletion.set(closed);
}

// Whether a deletion that ended so keeps the thread's folders closed: only a partial removal does.
function keepsFoldersClosed(finished: DeleteFinished): boolean {
  return !finished.ok && (finished.leftBehind?.length ?? 0) > 0;
}

// Every finished deletion, for the views that wait on one.
export const deleteFinishedListeners = new Set<(finished: DeleteFinished) => void>();

function sameList(a: readonly ThreadRecord[], b: readonly ThreadRecord[]): boolean {
  return a.length === b.length && a.every((t, i) => JSON.stringify(t) === JSON.stringify(b[i]));
}

function applyList(answered: ThreadRecord[]): void {
  // An answer read before a thread's deletion finished can come in after it (the calls and the event
  // stream are separate connections): a thread deleted whole is listed no more.
  const list = gone.size === 0 ? answered : answered.filter((t) => !gone.has(t.id));
  threadsState.update((s) => {
    const kept = sameList(s.list, list) ? s.list : list;
    const active = s.active && kept.some((t) => t.id === s.active) ? s.active : null;
    return { ...s, list: kept, active, ready: true, error: null };
  });
  updateClosed(threadsState.get().list);
}

const listRead = newestRead();

// `problems`, when given, is the read of the unreadable records already asked for with this one.
export function reloadThreads(fromDisk = false, problems?: Promise<CatalogProblem[]>): void {
  const stands = listRead();
  const ask = fromDisk ? catalogReload().then(threadsList) : threadsList();
  ask.then(
    (list) => {
      if (stands()) applyList(list);
      // The unreadable records change with the same reads; a failed read keeps what was known.
      (problems ?? catalogProblems()).then((problems) => {
        if (!stands()) return;
        threadsState.update((s) => (JSON.stringify(s.problems) === JSON.stringify(problems) ? s : { ...s, problems }));
      }, dropped("the unreadable thread records could not be listed"));
    },
    (e: unknown) => {
      problems?.catch(dropped("the unreadable thread records could not be listed"));
      if (!stands()) return;
      threadsState.update((s) => ({ ...s, ready: true, error: errorText(e) }));
      reportFailure(text("threads.listUnreadable"), e);
    },
  );
}

const FOCUS_DEBOUNCE_MS = 300;

export function startThreads(): () => void {
  // The unreadable records asked for at once rather than once the list is in, so that they go out
  // with the calls of the frame's start, after the first screen, not in a request of their own before it.
  reloadThreads(false, catalogProblems());
  let focusTimer: ReturnType<typeof setTimeout> | null = null;
  const onFocus = () => {
    if (focusTimer) clearTimeout(focusTimer);
    focusTimer = setTimeout(() => reloadThreads(true), FOCUS_DEBOUNCE_MS);
  };
  window.addEventListener("focus", onFocus);
  const offs = [
    onCatalogChanged((threadIds) => {
      for (const id of threadIds) reopened.delete(id);
      reloadThreads();
    }),
    // What a dropped stream carried (states, the catalog's changes) is read again.
    onThreadEventsMissed(() => reloadThreads()),
    onThreadStateChanged(({ threadId, state }) =>
      threadsState.update((s) => ({ ...s, list: s.list.map((t) => (t.id === threadId ? { ...t, state } : t)) })),
    ),
    onThreadDeleteFinished((finished) => {
      if (finished.ok) gone.add(finished.id);
      else if (!keepsFoldersClosed(finished)) reopened.add(finished.id);
      if (finished.ok) removeThreads([finished.id]);
      updateClosed(threadsState.get().list);
      deleteFinishedListeners.forEach((l) => l(finished));
    }),
    // The threads a development's deletion removed are deleted whole, as a thread's own deletion
    // leaves one; one that failed names none, and the back end keeps their folders as it decides.
    onDevelopmentDeleteFinished(({ ok, threadIds }) => {
      if (!ok || !Array.isArray(threadIds)) return;
      for (const id of threadIds) gone.add(id);
      removeThreads(threadIds);
    }),
  ];
  return () => {
    window.removeEventListener("focus", onFocus);
    if (focusTimer) clearTimeout(focusTimer);
    offs.forEach((off) => off());
  };
}

function removeThreads(ids: readonly string[]): void {
  threadsState.update((s) => ({
    ...s,
    list: s.list.filter((t) => !ids.includes(t.id)),
    active: s.active && ids.includes(s.active) ? null : s.active,
  }));
  updateClosed(threadsState.get().list);
}

// A record the back end answered (created, renamed, duplicated) replaces or joins the list.
export function putThread(record: ThreadRecord, activate = false): void {
  threadsState.update((s) => {
    const at = s.list.findIndex((t) => t.id === record.id);
    const list = at >= 0 ? s.list.map((t, i) => (i === at ? record : t)) : [...s.list, record];
    return { ...s, list, active: activate ? record.id : s.active };
  });
  if (activate) projectScope.set(false);
  updateClosed(threadsState.get().list);
}

// The window shows its project's own folder (the main checkout where the folder is the repository)
// rather than the active thread's worktrees: its Git views and Project window work on that folder,
// and the active thread, if any, only lends its editor to the folder's files. Choosing a thread
// ends it.
export const projectScope = new Store<boolean>(false);

// The project's own folder that the window shows then (null without one); the frame's scope is that
// folder while `projectScope` holds, whichever thread lends its editor.
export const shownProjectFolder = new Store<string | null>(null);

export function setActiveThread(id: string | null): void {
  threadsState.update((s) => (s.active === id ? s : { ...s, active: id }));
  projectScope.set(false);
}

// The thread that works on the repository holding `absolute` (the active one first), with that
// repository's folder and the path inside it ("" for the folder itself): a thread may open and write its repository's main
// checkout, so it lends its editor to the project's own folder.
export function threadOfRepository(absolute: string): { threadId: string; root: string; path: string } | null {
  const clean = absolute.replace(/\\/g, "/");
  const { list, active } = threadsState.get();
  for (const t of [...list.filter((r) => r.id === active), ...list.filter((r) => r.id !== active)])
    for (const { repo } of t.roots ?? []) {
      const r = (repo ?? "").replace(/\/+$/, "");
      if (r && (clean === r || clean.startsWith(`${r}/`)))
        return { threadId: t.id, root: repo, path: clean.slice(r.length + 1) };
    }
  return null;
}

// The project's own folder, with `editorOf` (a thread that works on its repository, or none) as the
// thread whose editor opens its files.
export function showProjectScope(editorOf: string | null): void {
  threadsState.update((s) => (s.active === editorOf ? s : { ...s, active: editorOf }));
  projectScope.set(true);
}

export function activeThread(state: ThreadsState): ThreadRecord | null {
  return state.list.find((t) => t.id === state.active) ?? null;
}

// The threads whose session runs: launched and neither ended nor without an agent.
export function sessionCount(state: ThreadsState, live: (id: string) => boolean): number {
  return state.list.filter((t) => live(t.id)).length;
}
