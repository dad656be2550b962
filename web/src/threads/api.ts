// The threads area's commands and events as this window uses them: the catalog's threads, creating,
// renaming, duplicating and deleting them, and the events that change them.
import { invoke, onStreamReopened, subscribe, type UnlistenFn } from "../ipc";
import type { ThreadRecord } from "./rail";

export type { ThreadRecord } from "./rail";

export async function threadsList(): Promise<ThreadRecord[]> {
  const answer = await invoke("threads_list");
  return Array.isArray(answer) ? (answer as ThreadRecord[]) : [];
}

// A thread record the catalog could not read: its file, the path and why.
export interface CatalogProblem {
  file: string;
  path: string;
  message: string;
}

export async function catalogProblems(): Promise<CatalogProblem[]> {
  const answer = await invoke("catalog_problems");
  if (!Array.isArray(answer)) return [];
  return answer
    .filter((p): p is Record<string, unknown> => !!p && typeof p === "object")
    .map((p) => ({ file: String(p.file ?? ""), path: String(p.path ?? ""), message: String(p.message ?? "") }));
}

export async function catalogReload(): Promise<void> {
  await invoke("catalog_reload");
}

interface NewThread {
  name: string;
  description: string;
  agentProfileId: string;
  repos: { repo: string; role: "governance" | "governed" }[];
  projectId: string | null;
}

// With no `branch`, each repository stays on the branch it is on.
export function threadCreate(thread: NewThread & { branch?: string }): Promise<ThreadRecord> {
  return invoke<ThreadRecord>("thread_create", { ...thread, branch: thread.branch ?? null });
}

export const threadRename = (id: string, name: string) => invoke<ThreadRecord>("thread_rename", { id, name });
export const threadDuplicate = (id: string, name: string) => invoke<ThreadRecord>("thread_duplicate", { id, name });
// The proposed name of a copy; empty when the answer holds none.
export async function threadCopyName(id: string): Promise<string> {
  const answer = await invoke<{ name?: unknown } | null>("thread_copy_name", { id });
  return typeof answer?.name === "string" ? answer.name : "";
}

export interface DirtyRoot {
  root: string;
  dirty: boolean;
  // Ignored entries in the worktree, which the deletion removes too.
  ignored?: string[];
}

export interface MergeState {
  repo: string;
  merged: boolean;
  ahead?: number;
  // Commits no other local or remote-tracking branch holds.
  lost?: number | null;
  unknown?: string | null;
}

export async function threadDirtyCheck(id: string): Promise<DirtyRoot[]> {
  const answer = await invoke("thread_dirty_check", { id });
  return Array.isArray(answer) ? (answer as DirtyRoot[]) : [];
}

export async function threadMergeCheck(id: string): Promise<MergeState[]> {
  const answer = await invoke("thread_merge_check", { id });
  return Array.isArray(answer) ? (answer as MergeState[]) : [];
}

export async function threadDelete(id: string, confirmDirty: boolean, confirmUnmerged: boolean): Promise<void> {
  await invoke("thread_delete", { id, confirmDirty, confirmUnmerged });
}

export interface DeleteFinished {
  id: string;
  ok: boolean;
  leftBehind?: string[];
}

// `threadIds`: the threads the change is about (a deletion names its thread once its mark is written).
export function onCatalogChanged(handler: (threadIds: string[]) => void): UnlistenFn {
  return subscribe<{ threadIds?: unknown } | null>("catalog_changed", (r) => {
    const ids = r.payload?.threadIds;
    handler(Array.isArray(ids) ? ids.filter((id): id is string => typeof id === "string") : []);
  });
}

export function onThreadDeleteFinished(handler: (finished: DeleteFinished) => void): UnlistenFn {
  return subscribe<DeleteFinished>("thread_delete_finished", (r) => handler(r.payload));
}

export function onThreadStateChanged(handler: (change: { threadId: string; state: string }) => void): UnlistenFn {
  return subscribe<{ threadId: string; state: string }>("thread_state_changed", (r) => handler(r.payload));
}

export function onDevelopmentDeleteFinished(
  handler: (finished: { ok: boolean; threadIds?: string[] }) => void,
): UnlistenFn {
  return subscribe<{ ok: boolean; threadIds?: string[] }>("development_delete_finished", (r) => handler(r.payload));
}

// Brings the thread's governed worktree back to its last commit.
export async function worktreeReset(threadId: string): Promise<void> {
  await invoke("worktree_reset", { threadId });
}

// The event stream was opened again after one that was dropped: the states sent meanwhile never came.
export const onThreadEventsMissed = (handler: () => void): UnlistenFn => onStreamReopened(handler);
