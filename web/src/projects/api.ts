// The projects area's commands and events: the listed and recent projects, opening, renaming,
// revealing, forgetting and closing one, the folder picker that opening starts from, and where a
// project's work lives.
import { invoke, subscribe, type UnlistenFn } from "../ipc";
import { openingWindows } from "../windows/tabs";

// A project's worktree roots and developments, as the thread rail and the threads area read them.
export interface ThreadRoot {
  repo: string;
  worktree: string;
  role?: string;
}

export interface RailDevelopment {
  id: string;
  name: string;
  // The role threads: the project list carries records ({ id, role }), older callers bare ids.
  threads?: (string | { id: string; role?: string })[];
  // The worktrees its role threads work in.
  roots?: ThreadRoot[];
}

export interface ProjectExternal {
  path: string;
  outside?: boolean;
  missing?: boolean;
  portable?: string;
}

export interface ProjectInfo {
  id: string;
  name: string;
  root?: string;
  open?: boolean;
  threadIds?: string[];
  developments?: RailDevelopment[];
  externals?: ProjectExternal[];
  bootstrap?: string;
}

export interface RecentProject {
  id: string;
  name: string;
  root: string;
  missing?: boolean;
  lastOpenedAt?: string;
}

function records<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

export async function projectsList(): Promise<ProjectInfo[]> {
  return records<ProjectInfo>(await invoke("projects_list"));
}

export async function projectsRecent(): Promise<RecentProject[]> {
  return records<RecentProject>(await invoke("projects_recent"));
}

export async function projectsClaimedThreads(): Promise<string[]> {
  return records<string>(await invoke("projects_claimed_threads")).filter((id) => typeof id === "string");
}

export async function projectClose(id: string, args: { confirmLive: boolean }): Promise<void> {
  await invoke("project_close", { id, ...args });
}

export async function projectRecentForget(id: string): Promise<void> {
  await invoke("project_recent_forget", { id });
}

export async function projectReveal(id: string): Promise<void> {
  await invoke("project_reveal", { id });
}

// Importing a governance repository as a project.
export interface ImportReport {
  stamped: boolean;
  from: string | null;
  to: string;
  behind: boolean;
  git: boolean;
  steps: { to: string; title: string; adrs: string[]; changes: { file: string; what: string }[] }[];
  regenerate: { file: string; why: string }[];
  dirty: boolean;
  dirtyEntries: string[];
  project: {
    state: "none" | "existing" | "unreadable";
    name: string | null;
    reason?: string | null;
    alreadyOpen: boolean;
    duplicateOf: string | null;
  };
}

export function projectImportProbe(root: string): Promise<ImportReport> {
  return invoke<ImportReport>("project_import_probe", { root });
}

export async function projectMoveThread(threadId: string, projectId: string | null): Promise<void> {
  await invoke("project_move_thread", { threadId, projectId });
}

interface OpenArgs {
  root: string;
  newWindow: boolean;
  replace?: true;
  confirmLive?: boolean;
  // A worktree's folder that is no project opens in a window of its own.
  worktree?: true;
}

// From the user's gesture: where windows are tabs, the window that shows the project opens (or comes
// forward) as a tab.
export function windowOpenProject(args: OpenArgs): Promise<{ project?: ProjectInfo; outcome?: string }> {
  return openingWindows(() => invoke("window_open_project", { ...args }), args.newWindow);
}

export function onProjectsChanged(handler: () => void): UnlistenFn {
  return subscribe("projects_changed", () => handler());
}

// An empty name makes the project take its folder's name.
export function projectUpdateName(id: string, name: string): Promise<ProjectInfo> {
  return projectUpdate({ id, name });
}

// The whole update, as the project page makes it; the answer is the project as saved.
export const projectUpdate = (update: Record<string, unknown>) =>
  invoke<ProjectInfo & Record<string, unknown>>("project_update", update);

// Orphan worktrees of a project.
interface OrphanMerge {
  repo: string;
  merged: boolean;
  ahead: number;
  into: string | null;
  unknown: string | null;
  gone: boolean;
}

interface OrphanHolder {
  kind: string;
  threadId: string;
  runKind?: string;
}

export interface OrphanWorktree {
  path: string;
  repoDir: string;
  repository: string | null;
  class: string;
  namedBy: { kind: string; id: string; name: string; projectIds: string[]; projectOpen: boolean } | null;
  registered: boolean | null;
  hasGitFile: boolean;
  holdsRecord: boolean;
  branch: string | null;
  files: number;
  bytes: number;
  sizeIncomplete: boolean;
  dirty: boolean | null;
  merge: OrphanMerge | null;
  heldBy: OrphanHolder[];
  removable: boolean;
  preselected: boolean;
  evidence: string[];
}

interface RecordWithoutTree {
  developmentId: string;
  name: string;
  worktree: string;
  projectIds: string[];
  projectOpen: boolean;
}

export interface OrphanReport {
  projectId: string;
  worktreesRoot: string;
  worktrees: OrphanWorktree[];
  recordsWithoutTree: RecordWithoutTree[];
  ignored: { path: string; why: string }[];
}

export interface OrphanProgress {
  projectId: string;
  phase: string;
  done: number;
  total: number;
  path: string;
}

export interface OrphanOutcome {
  projectId: string;
  ok: boolean;
  removed: string[];
  leftBehind: string[];
  refusal: string | null;
}

interface OrphanRemoval {
  projectId: string;
  paths: string[];
  confirmDirty: boolean;
  confirmUnmerged: boolean;
  confirmStopSessions: boolean;
  confirmAbandonRun: boolean;
}

export const worktreesOrphansList = (projectId: string) =>
  invoke<OrphanReport>("worktrees_orphans_list", { projectId });
export const worktreesOrphansRemove = (removal: OrphanRemoval) =>
  invoke<null>("worktrees_orphans_remove", { ...removal });

export function onOrphansProgress(handler: (step: OrphanProgress) => void): UnlistenFn {
  return subscribe<OrphanProgress>("worktrees_orphans_progress", (r) => handler(r.payload));
}

export function onOrphansFinished(handler: (outcome: OrphanOutcome) => void): UnlistenFn {
  return subscribe<OrphanOutcome>("worktrees_orphans_finished", (r) => handler(r.payload));
}

// The folders the user trusts (links resolved): inside one, the repositories' own programs run.
interface TrustChange {
  path: string;
  trusted: boolean;
}

export async function projectTrustList(): Promise<string[]> {
  return records<string>(await invoke("project_trust_list")).filter((p) => typeof p === "string");
}

export const projectTrustSet = (path: string, trusted: boolean) =>
  invoke<TrustChange>("project_trust_set", { path, trusted });

export function onProjectTrustChanged(handler: (change: TrustChange) => void): UnlistenFn {
  return subscribe<TrustChange>("project_trust_changed", (r) => handler(r.payload));
}

// Where a project's work lives: `residence` is absent when the topology file holds neither value, and
// `governanceRoot` empty when no folder of the project is a governance repository.
export interface Topology {
  governanceRoot: string;
  residence?: "github" | "stellwort";
  declared?: string | null;
  origin?: string;
  path: string;
  present: boolean;
}

export const projectTopology = (projectId: string) => invoke<Topology>("project_topology", { projectId });
export const projectTopologySet = (projectId: string, residence: "github" | "stellwort") =>
  invoke<unknown>("project_topology_set", { projectId, residence });
