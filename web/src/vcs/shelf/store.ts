// The stash and shelf lists of the window, the open dialog, and the operations the tabs and dialogs
// run. Documents are not saved first: the window has no editor documents to save yet.
import { errorText } from "../../ipc";
import { logFailure, notifyWindow } from "../../floor/notifications";
import { text } from "../../i18n";
import { Store } from "../../state";
import { changeLists, changelists, relativeTo } from "../changes/changelists";
import { plural } from "../changes/actions";
import { commitSettings } from "../commit/settings";
import { consoleLine, runOperation } from "../operation";
import { commitState, showGitTab, statusGroup, vcsState, vcsWindows, type StatusRecord } from "../state";
import {
  vcsShelfDelete,
  vcsShelfDiff,
  vcsShelfImport,
  vcsShelfPatch,
  vcsShelfRename,
  vcsShelve,
  vcsShelves,
  vcsStashApply,
  vcsStashDrop,
  vcsStashList,
  vcsStashPush,
  vcsUnshelve,
  pickPatchFile,
  type ApplyResult,
  type ShelfEntry,
  type StashRecord,
} from "./api";
import { diffReadable, joinRepoPath, resultNotice, stashRef, unstashRequest } from "./model";

export type PatchOrigin =
  | { from: "changes"; paths?: readonly string[] }
  | { from: "commits"; repo: string; commits: readonly string[] }
  | { from: "shelf"; id: string; path?: string };

export interface StashItem {
  repo: string;
  stash: StashRecord;
}

interface StashList {
  items: StashItem[];
  loaded: boolean;
  error: string | null;
}

export const stashList = new Store<StashList>({ items: [], loaded: false, error: null });

interface ShelfList {
  entries: ShelfEntry[];
  loaded: boolean;
  error: string | null;
  // Each shelf's diff, read in the background once.
  diffs: Record<string, unknown[]>;
}

export const shelfList = new Store<ShelfList>({ entries: [], loaded: false, error: null, diffs: {} });

type ShelfDialog =
  | { kind: "stash" }
  | { kind: "unstash"; repo?: string; index?: number }
  | { kind: "dropStash"; item: StashItem }
  | { kind: "shelve"; files: StatusRecord[] }
  | { kind: "unshelve"; entry: ShelfEntry; path?: string }
  | { kind: "deleteShelf"; entry: ShelfEntry; path?: string }
  | { kind: "renameShelf"; entry: ShelfEntry }
  | { kind: "createPatch"; origin: PatchOrigin }
  | { kind: "applyPatch"; source: string; patch: string };

export const shelfDialog = new Store<ShelfDialog | null>(null);

export const closeShelfDialog = () => shelfDialog.set(null);

export const stashKey = (item: StashItem) => `${item.repo}\u0000${item.stash.index}`;

let stashGeneration = 0;

// The stashes of every root, in the roots' order.
export async function loadStashes(): Promise<void> {
  const gen = ++stashGeneration;
  const { roots, available } = vcsState.get();
  if (!available) {
    stashList.set({ items: [], loaded: false, error: null });
    return;
  }
  try {
    const lists = await Promise.all(
      roots.map((repo) => vcsStashList(repo).then((list) => list.map((stash) => ({ repo, stash })))),
    );
    if (gen !== stashGeneration) return;
    stashList.set({ items: lists.flat(), loaded: true, error: null });
  } catch (error) {
    if (gen !== stashGeneration) return;
    const message = errorText(error);
    consoleLine("err", message);
    stashList.update((s) => ({ ...s, loaded: true, error: message }));
  }
}

let shelfGeneration = 0;

export async function loadShelves(): Promise<void> {
  const gen = ++shelfGeneration;
  try {
    const entries = await vcsShelves();
    if (gen !== shelfGeneration) return;
    shelfList.update((s) => {
      // A shelf whose files changed (some unshelved or deleted) has its diff read again.
      const files = (e: ShelfEntry) => e.files.map((f) => f.path).join("\u0000");
      const before = new Map(s.entries.map((e) => [e.id, files(e)]));
      const same = new Set(entries.filter((e) => before.get(e.id) === files(e)).map((e) => e.id));
      const diffs = Object.fromEntries(Object.entries(s.diffs).filter(([id]) => same.has(id)));
      return { entries, loaded: true, error: null, diffs };
    });
    const { roots } = vcsState.get();
    for (const e of entries) if (!shelfList.get().diffs[e.id] && diffReadable(e, roots)) void loadShelfDiff(e.id);
  } catch (error) {
    if (gen === shelfGeneration) shelfList.update((s) => ({ ...s, loaded: true, error: errorText(error) }));
  }
}

const diffsAsked = new Set<string>();

async function loadShelfDiff(id: string): Promise<void> {
  if (diffsAsked.has(id)) return;
  diffsAsked.add(id);
  try {
    const diff = await vcsShelfDiff(id);
    shelfList.update((s) => (s.entries.some((e) => e.id === id) ? { ...s, diffs: { ...s.diffs, [id]: diff } } : s));
  } catch (e) {
    // The diff only adds detail to the tree; the shelf itself is still listed.
    logFailure(`the changes of shelf ${id} could not be read`, e);
  } finally {
    diffsAsked.delete(id);
  }
}

// Counts and lists follow the version-control state; the selected shelf node is forgotten when the
// first root changes.
export function startShelfFollow(): () => void {
  let version = -1;
  let root: string | null | undefined;
  const follow = () => {
    const s = vcsState.get();
    if (s.root !== root) {
      root = s.root;
      commitState.update((c) => (c.selectedShelf === null ? c : { ...c, selectedShelf: null }));
      if (s.root !== null) void loadShelves();
    }
    if (s.version !== version) {
      version = s.version;
      if (s.available) {
        void loadStashes();
        void loadShelves();
      } else stashList.set({ items: [], loaded: false, error: null });
    }
  };
  follow();
  return vcsState.subscribe(follow);
}

// --- Stashes ---

export async function stashChanges(
  repo: string,
  message: string,
  includeUntracked: boolean,
  keepIndex: boolean,
): Promise<boolean> {
  const trimmed = message.trim();
  const result = await runOperation(
    text("vcs.stash.opStash"),
    () => vcsStashPush(repo, trimmed || undefined, includeUntracked, keepIndex),
    {
      success: text("vcs.stash.stashed"),
    },
  );
  await loadStashes();
  return result.ok;
}

export async function applyStash(
  item: StashItem,
  pop: boolean,
  reinstateIndex: boolean,
  branch = "",
): Promise<boolean> {
  const ref = stashRef(item.stash.index);
  const request = unstashRequest(pop, reinstateIndex, branch);
  const [title, success] = request.branch
    ? [
        text("vcs.stash.opAsBranch", { ref, branch: request.branch }),
        text("vcs.stash.doneAsBranch", { ref, branch: request.branch }),
      ]
    : request.pop
      ? [text("vcs.stash.opPop", { ref }), text("vcs.stash.donePop", { ref })]
      : [text("vcs.stash.opApply", { ref }), text("vcs.stash.doneApply", { ref })];
  const result = await runOperation(
    title,
    () => vcsStashApply(item.repo, item.stash.index, request.pop, request.reinstateIndex, request.branch),
    { success },
  );
  await loadStashes();
  return result.ok;
}

export async function dropStash(item: StashItem): Promise<boolean> {
  const ref = stashRef(item.stash.index);
  const result = await runOperation(
    text("vcs.stash.opDrop", { ref }),
    () => vcsStashDrop(item.repo, item.stash.index),
    {
      success: text("vcs.stash.dropped", { ref }),
    },
  );
  await loadStashes();
  return result.ok;
}

// --- The shelf ---

// The Commit window's shelf tab, or the Git window's when the commit is modal.
function showTab(tab: "shelf" | "stashes"): void {
  if (commitSettings.get().nonModal) {
    vcsWindows.update((w) => (w.commitShown ? w : { ...w, commitShown: true }));
    commitState.update((s) => ({ ...s, tab }));
  } else showGitTab(tab);
}

export function showShelfTab(): void {
  showTab("shelf");
  void loadShelves();
}

export async function shelveChanges(name: string, files: readonly StatusRecord[]): Promise<boolean> {
  const result = await runOperation(text("vcs.shelf.opShelve", { name }), () =>
    vcsShelve(
      name,
      files.map((f) => f.path),
    ),
  );
  if (result.ok) {
    const n = result.value?.files?.length ?? files.length;
    notifyWindow({
      key: "vcs.shelf.shelved",
      level: "info",
      title: plural("vcs.shelf.shelvedOne", "vcs.shelf.shelvedMany", n),
      body: result.value?.name ?? name,
      actions: [{ label: text("vcs.shelf.show"), run: showShelfTab }],
    });
  }
  await loadShelves();
  return result.ok;
}

// Conflicted files of the repository after a refresh, relative to it.
function repoConflicts(repo: string | null): string[] {
  const { status } = vcsState.get();
  const prefix = repo ? repo.replace(/\\/g, "/").replace(/\/+$/, "") + "/" : "";
  return status
    .filter((r) => statusGroup(r) === "conflicts" && r.path.replace(/\\/g, "/").startsWith(prefix))
    .map((r) => r.relPath);
}

export function reportApplied(what: string, result: ApplyResult, repo: string | null): void {
  const notice = resultNotice(what, result, repoConflicts(repo));
  notifyWindow({ level: notice.level, title: notice.title, body: notice.body });
}

export async function unshelveEntry(
  entry: ShelfEntry,
  path: string | undefined,
  changelistId: string,
  remove: boolean,
): Promise<boolean> {
  const what = text("vcs.shelf.unshelved", { name: entry.name });
  const result = await runOperation(text("vcs.shelf.opUnshelve", { name: entry.name }), () =>
    vcsUnshelve(entry.id, remove, path),
  );
  if (result.ok) {
    const repo = entry.repo ?? vcsState.get().repo;
    const root = vcsState.get().root;
    if (repo) {
      const keys = [...result.value.applied, ...result.value.conflicts].map((p) =>
        relativeTo(root, joinRepoPath(repo, p)),
      );
      if (keys.length > 0 && changelists.get().state.lists.some((l) => l.id === changelistId)) {
        await changeLists((s) => ({
          ...s,
          files: { ...s.files, ...Object.fromEntries(keys.map((k) => [k, changelistId])) },
        }));
      }
    }
    reportApplied(what, result.value, repo ?? null);
  }
  await loadShelves();
  return result.ok;
}

export async function deleteShelf(entry: ShelfEntry, path?: string): Promise<boolean> {
  const result = await runOperation(
    text("vcs.shelf.opDelete", { name: path ?? entry.name }),
    () => vcsShelfDelete(entry.id, path),
    { noRefresh: true },
  );
  await loadShelves();
  return result.ok;
}

export async function renameShelf(entry: ShelfEntry, name: string): Promise<boolean> {
  const next = name.trim();
  if (!next || next === entry.name) return true;
  const result = await runOperation(text("vcs.shelf.opRename"), () => vcsShelfRename(entry.id, next), {
    noRefresh: true,
  });
  await loadShelves();
  return result.ok;
}

const fileName = (path: string) => path.replace(/\\/g, "/").split("/").pop() || path;

// The patch file the user picks with its text; null when cancelled or unreadable (said in a notice).
export async function pickPatch(title: string): Promise<{ path: string; content: string } | null> {
  try {
    return await pickPatchFile(title);
  } catch (error) {
    notifyWindow({
      key: "vcs.patch.failed",
      level: "error",
      title: text("vcs.patch.cannotRead"),
      body: errorText(error),
    });
    return null;
  }
}

export async function importPatches(): Promise<void> {
  const picked = await pickPatch(text("vcs.shelf.importTitle"));
  if (!picked) return;
  const { path, content } = picked;
  if (!content.trim()) {
    notifyWindow({ level: "warning", title: text("vcs.patch.fileEmpty") });
    return;
  }
  await runOperation(text("vcs.shelf.opImport"), () => vcsShelfImport(vcsState.get().repo, fileName(path), content), {
    noRefresh: true,
  });
  await loadShelves();
}

export async function copyShelfPatch(entry: ShelfEntry, path?: string): Promise<void> {
  try {
    const patch = await vcsShelfPatch(entry.id, path);
    await navigator.clipboard.writeText(patch);
    notifyWindow({ level: "info", title: text("vcs.patch.copied") });
  } catch (error) {
    notifyWindow({
      key: "vcs.shelf.failed",
      level: "error",
      title: text("vcs.failed", { title: text("vcs.shelf.copyPatch") }),
      body: errorText(error),
    });
  }
}

export { fileName };
