// Changelists: a front-end model of named lists the changed files are sorted into, kept by the back
// end per project. Files are keyed by their path relative to the first repository root.
import { logFailure, reportFailure } from "../../floor/notifications";
import { text } from "../../i18n";
import { Store } from "../../state";
import type { ListMembership } from "../inclusion";
import { statusGroup, type StatusRecord } from "../state";
import { vcsChangelistsLoad, vcsChangelistsSave, type Changelist, type ChangelistState } from "./api";

export type { Changelist, ChangelistState };

const DEFAULT_LIST_ID = "default";
export const DEFAULT_LIST_NAME = "Changes";

/** @testOnly */
export function initialChangelists(): ChangelistState {
  return { lists: [{ id: DEFAULT_LIST_ID, name: DEFAULT_LIST_NAME, comment: "" }], active: DEFAULT_LIST_ID, files: {} };
}

interface ChangelistStore {
  state: ChangelistState;
  // User changes are saved only once the stored state was read.
  loaded: boolean;
  root: string | null;
}

export const changelists = new Store<ChangelistStore>({ state: initialChangelists(), loaded: false, root: null });

// A path relative to the first root, with "/" separators ("../x" outside it).
export function relativeTo(root: string | null, path: string): string {
  const p = path.replace(/\\/g, "/");
  if (!root) return p;
  const r = root.replace(/\\/g, "/").replace(/\/+$/, "");
  if (p === r) return "";
  if (p.startsWith(r + "/")) return p.slice(r.length + 1);
  const from = r.split("/").filter(Boolean);
  const to = p.split("/").filter(Boolean);
  let i = 0;
  while (i < from.length && i < to.length && from[i] === to[i]) i++;
  return [...from.slice(i).map(() => ".."), ...to.slice(i)].join("/");
}

export function fileKey(r: StatusRecord, root: string | null): string {
  return relativeTo(root, r.path);
}

// A file whose entry is missing or names a vanished list belongs to the active list.
export function listOf(state: ChangelistState, key: string): string {
  const id = state.files[key];
  return id !== undefined && state.lists.some((l) => l.id === id) ? id : state.active;
}

export function membership(state: ChangelistState, root: string | null): ListMembership {
  return {
    listCount: state.lists.length,
    inActiveList: (r) => listOf(state, fileKey(r, root)) === state.active,
  };
}

// After a status refresh: entries of files no longer changed go, changed files without one get the
// active list. Answers the same object when nothing changes.
/** @testOnly */
export function correctedFiles(
  state: ChangelistState,
  status: readonly StatusRecord[],
  root: string | null,
): ChangelistState {
  const changed = new Set(status.filter((r) => statusGroup(r) === "changes").map((r) => fileKey(r, root)));
  const files: Record<string, string> = {};
  let differs = false;
  for (const [key, id] of Object.entries(state.files)) {
    if (changed.has(key)) files[key] = id;
    else differs = true;
  }
  for (const key of changed) {
    if (files[key] === undefined) {
      files[key] = state.active;
      differs = true;
    }
  }
  return differs ? { ...state, files } : state;
}

const BASE36 = "0123456789abcdefghijklmnopqrstuvwxyz";

export function newListId(lists: readonly Changelist[], now = Date.now(), random: () => number = Math.random): string {
  for (;;) {
    let tail = "";
    for (let i = 0; i < 5; i++) tail += BASE36[Math.floor(random() * 36) % 36];
    const id = `cl-${now.toString(36)}-${tail}`;
    if (!lists.some((l) => l.id === id)) return id;
  }
}

function nameTaken(lists: readonly Changelist[], name: string, exceptId?: string): boolean {
  const lower = name.trim().toLowerCase();
  return lists.some((l) => l.id !== exceptId && l.name.toLowerCase() === lower);
}

type NameProblem = "empty" | "exists" | null;

export function nameProblem(lists: readonly Changelist[], name: string, exceptId?: string): NameProblem {
  if (!name.trim()) return "empty";
  return nameTaken(lists, name, exceptId) ? "exists" : null;
}

// --- Changes of the state (pure) ---

export function withNewList(
  state: ChangelistState,
  list: Changelist,
  setActive: boolean,
  keys: readonly string[],
): ChangelistState {
  const files = { ...state.files };
  for (const k of keys) files[k] = list.id;
  return { lists: [...state.lists, list], active: setActive ? list.id : state.active, files };
}

export function withEditedList(
  state: ChangelistState,
  id: string,
  name: string,
  comment: string,
  setActive: boolean,
): ChangelistState {
  return {
    ...state,
    lists: state.lists.map((l) => (l.id === id ? { ...l, name: name.trim(), comment } : l)),
    active: setActive ? id : state.active,
  };
}

// The active list cannot be deleted; the files of a deleted list go to the active one.
export function withoutList(state: ChangelistState, id: string): ChangelistState {
  if (id === state.active || !state.lists.some((l) => l.id === id)) return state;
  const files: Record<string, string> = {};
  for (const [k, v] of Object.entries(state.files)) files[k] = v === id ? state.active : v;
  return { ...state, lists: state.lists.filter((l) => l.id !== id), files };
}

export function withMovedFiles(state: ChangelistState, keys: readonly string[], id: string): ChangelistState {
  const files = { ...state.files };
  for (const k of keys) files[k] = id;
  return { ...state, files };
}

// --- The store and the back end ---

let loadGeneration = 0;

// Read whenever the first root changes; the initial state holds until it answers, and a failure
// keeps it.
export async function loadChangelists(root: string | null): Promise<void> {
  const gen = ++loadGeneration;
  changelists.set({ state: initialChangelists(), loaded: false, root });
  if (root === null) return;
  try {
    const stored = await vcsChangelistsLoad();
    if (gen !== loadGeneration) return;
    const state =
      stored && Array.isArray(stored.lists) && stored.lists.length > 0
        ? { ...stored, files: stored.files ?? {} }
        : initialChangelists();
    changelists.set({ state, loaded: true, root });
  } catch (e) {
    logFailure("the changelists could not be read", e);
    if (gen === loadGeneration) changelists.update((c) => ({ ...c, loaded: false }));
  }
}

// A user change: applied at once, saved once the stored state was read; a failed save says so.
export function changeLists(change: (s: ChangelistState) => ChangelistState): Promise<void> {
  const before = changelists.get();
  const next = change(before.state);
  if (next === before.state) return Promise.resolve();
  changelists.set({ ...before, state: next });
  if (!before.loaded) return Promise.resolve();
  return vcsChangelistsSave(next).then(
    () => undefined,
    (e: unknown) => reportFailure(text("vcs.changelist.notSaved"), e),
  );
}

export function correctAfterStatus(status: readonly StatusRecord[], root: string | null): void {
  changelists.update((c) => {
    const state = correctedFiles(c.state, status, root);
    return state === c.state ? c : { ...c, state };
  });
}
