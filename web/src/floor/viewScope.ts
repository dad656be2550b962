// Which thread and folders the window's views are about now, and the file its editor shows: what a
// view opened for one thread keeps, so that another thread shows its own and the status bar lets go
// of a message whose thread or file is no longer shown. The frame says which thread is shown, the
// editor which file; a window about one folder and no thread sets the folder alone.
import { Store } from "../state";
import { keepPerKey } from "../state/perKey";

interface ViewScope {
  // The shown thread; null in a window that shows none (yet).
  thread: string | null;
  // The folders its views read: the thread's worktrees, or the one folder a window is about.
  folders: readonly string[];
  // The absolute path of the file the editor shows there, null while it shows none.
  file: string | null;
}

// What a view or a message was opened for: its thread (or folder) and, when it is about one file,
// that file.
export interface ViewOwner {
  scope: string | null;
  file?: string | null;
}

export const viewScope = new Store<ViewScope>({ thread: null, folders: [], file: null });

const sameFolders = (a: readonly string[], b: readonly string[]) =>
  a.length === b.length && a.every((f, i) => f === b[i]);

// The key the per-view state is kept under: the thread, else the first folder.
export function scopeKey(s: Pick<ViewScope, "thread" | "folders"> = viewScope.get()): string | null {
  return s.thread ?? s.folders[0] ?? null;
}

// The frame's side: the shown thread and its folders. The file stays while the thread does.
export function showScope(thread: string | null, folders: readonly string[]): void {
  const s = viewScope.get();
  if (s.thread === thread && sameFolders(s.folders, folders)) return;
  viewScope.set({ thread, folders: [...folders], file: s.thread === thread ? s.file : null });
}

// The editor's side: the file it shows for a thread, taken only while that thread is the shown one.
export function showScopeFile(thread: string, file: string | null): void {
  const s = viewScope.get();
  if (s.thread !== thread || s.file === file) return;
  viewScope.set({ ...s, file });
}

// The owner of what is opened now: the shown thread, and with `file` the shown file.
export function ownerNow(opts: { file?: boolean } = {}): ViewOwner {
  const s = viewScope.get();
  return opts.file && s.file ? { scope: scopeKey(s), file: s.file } : { scope: scopeKey(s) };
}

// Whether what `owner` was opened for is what the window shows: the same thread (or folder) and,
// for a view about a file, the same file.
export function shownHere(owner: ViewOwner, s: ViewScope = viewScope.get()): boolean {
  if (owner.scope !== scopeKey(s)) return false;
  return !owner.file || owner.file === s.file;
}

// The deepest folder of the scope that holds an absolute path, or null when none does.
/** @testOnly */
export function folderHolding(path: string, s: ViewScope = viewScope.get()): string | null {
  const clean = path.replace(/\\/g, "/");
  let best: string | null = null;
  for (const folder of s.folders) {
    const f = folder.replace(/\\/g, "/").replace(/\/+$/, "");
    if ((clean === f || clean.startsWith(`${f}/`)) && (best === null || f.length > best.length)) best = folder;
  }
  return best;
}

// A store that shows the shown thread's value (its diff tabs, its panels' contents): another thread's
// is put aside until that thread is shown again. With `part`, only that part of the store is kept per
// thread, the rest is the window's.
export function keepPerScope<T>(store: Store<T>, empty: T): () => void;
export function keepPerScope<T, P>(
  store: Store<T>,
  empty: P,
  part: { take: (value: T) => P; put: (value: T, part: P) => T },
): () => void;
export function keepPerScope<T, P>(
  store: Store<T>,
  empty: P,
  part?: { take: (value: T) => P; put: (value: T, part: P) => T },
): () => void {
  const onChange = (l: () => void) => viewScope.subscribe(l);
  if (!part) return keepPerKey(store, empty as unknown as T, () => scopeKey(), onChange);
  const lens = { get: () => part.take(store.get()), set: (p: P) => store.set(part.put(store.get(), p)) };
  return keepPerKey(lens, empty, () => scopeKey(), onChange);
}
