// The developments area's commands and events: creating, launching, proposing, wrapping and retiring a
// governed project's developments, with the role sets, branches, trunks and levels a launch reads.
import { invoke, subscribe, type UnlistenFn } from "../ipc";
import { governanceModel, specLevels as levelCatalogue, type ModelRepository, type SpecLevel } from "../governance/api";
import type { ThreadRecord } from "../threads/rail";

type TrunkSource = "model" | "project" | "default";

interface DevelopmentRoot {
  repo: string;
  worktree: string;
  role: "governance" | "governed" | string;
  branch: string;
}

interface DevelopmentThread {
  id: string;
  role: string;
  instructions?: string;
}

export interface Development {
  id: string;
  name: string;
  description?: string;
  createdAt?: string;
  setId?: string;
  artifact?: string;
  pieces?: string[];
  roots?: DevelopmentRoot[];
  threads?: (DevelopmentThread | string)[];
  // A deletion under way, or one a crash cut short that the next start finishes.
  deleting?: { confirmDirty?: boolean; confirmUnmerged?: boolean };
}

export interface LaunchRole {
  role: string;
  display: string;
  writes: string[];
  reads: string[];
  declaresSpecLevel: boolean;
  maxReviewRoundsDefault: number | null;
}

export interface RoleSet {
  id: string;
  name: string;
  summary: string;
  offered: boolean;
  roles: LaunchRole[];
}

interface EngineProblem {
  [key: string]: unknown;
}

// An engine problem as a line of text: its message, else what it names.
export function engineProblemText(p: EngineProblem): string {
  if (typeof p.message === "string") return p.message;
  if (typeof p.what === "string") return p.what;
  return JSON.stringify(p);
}

export interface LaunchSets {
  governanceRoot: string;
  sets: RoleSet[];
  problems: EngineProblem[];
}

export interface LaunchBranchPlan {
  repository: string;
  branch: string;
  trunk: string;
  trunkSource: TrunkSource | string;
}

export interface TrunkEntry {
  repo: string;
  trunk: string;
  trunkSource: TrunkSource | string;
}

export type { SpecLevel } from "../governance/api";

export interface LaunchRequest {
  projectId: string;
  developmentId: string;
  governanceRoot: string;
  roleSetId: string;
  requirement: string;
  roles: { role: string; agentProfileId: string }[];
  specLevel?: string;
  repositories?: string[];
  reviewRounds: number;
  branches?: { repository: string; branch: string }[];
  task?: number;
}

export interface LaunchResult {
  development: Development;
  threads?: ThreadRecord[];
  problems?: EngineProblem[];
}

export interface RootDirtiness {
  root: string;
  dirty: boolean;
}

export interface BranchStatus {
  repo: string;
  branch?: string;
  merged: boolean;
  ahead: number;
  into?: string | null;
  unknown: string | null;
  gone?: boolean;
}

export interface ProposeResult {
  governance: string;
  output: string;
}

interface DevelopmentDeleteFinished {
  id: string;
  ok: boolean;
  threadIds: string[];
  leftBehind: string[];
}

function list<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

export const developmentCreate = (projectId: string, name: string, description: string, artifact?: string) =>
  invoke<Development>(
    "development_create",
    artifact ? { projectId, name, description, artifact } : { projectId, name, description },
  );

export const developmentSetPieces = (developmentId: string, pieces: string[]) =>
  invoke<Development>("development_set_pieces", { developmentId, pieces });

export async function launchSets(projectId: string): Promise<LaunchSets> {
  const answer = await invoke<Partial<LaunchSets> | null>("launch_sets", { projectId });
  return {
    governanceRoot: answer?.governanceRoot ?? "",
    sets: list<RoleSet>(answer?.sets),
    problems: list<EngineProblem>(answer?.problems),
  };
}

export async function developmentLaunchBranches(
  projectId: string,
  developmentId: string,
  governanceRoot: string,
  roleSetId: string,
) {
  return list<LaunchBranchPlan>(
    await invoke("development_launch_branches", { projectId, developmentId, governanceRoot, roleSetId }),
  );
}

export const developmentLaunch = (request: LaunchRequest) => invoke<LaunchResult>("development_launch", { ...request });

export async function developmentTrunks(projectId: string, developmentId: string): Promise<TrunkEntry[]> {
  return list<TrunkEntry>(await invoke("development_trunks", { projectId, developmentId }));
}

export const developmentPropose = (
  projectId: string,
  developmentId: string,
  repository: string,
  title: string,
  body: string,
) => invoke<ProposeResult>("development_propose", { projectId, developmentId, repository, title, body });

export async function developmentDirtyCheck(developmentId: string): Promise<RootDirtiness[]> {
  return list<RootDirtiness>(await invoke("development_dirty_check", { developmentId }));
}

export async function developmentMergeCheck(developmentId: string): Promise<BranchStatus[]> {
  return list<BranchStatus>(await invoke("development_merge_check", { developmentId }));
}

export async function developmentDelete(
  projectId: string,
  developmentId: string,
  confirmDirty: boolean,
  confirmUnmerged: boolean,
): Promise<void> {
  await invoke("development_delete", { projectId, developmentId, confirmDirty, confirmUnmerged });
}

export const developmentWrapThread = (projectId: string, threadId: string, role?: string) =>
  invoke<{ development: Development; thread: ThreadRecord }>(
    "development_wrap_thread",
    role ? { projectId, threadId, role } : { projectId, threadId },
  );

// The engine's catalogue of specification levels (kept by the back end once read).
export async function specLevels(): Promise<SpecLevel[] | null> {
  return (await levelCatalogue())?.levels ?? null;
}

// The repositories the governance model of a root names (none when the root holds no model), read
// through the back end's cache of the model.
export async function governanceRepositories(root: string): Promise<ModelRepository[]> {
  return (await governanceModel(root))?.repositories ?? [];
}

export function onDevelopmentDeleteFinished(handler: (finished: DevelopmentDeleteFinished) => void): UnlistenFn {
  return subscribe<Partial<DevelopmentDeleteFinished> & { id: string; ok: boolean }>(
    "development_delete_finished",
    (r) =>
      handler({
        id: r.payload.id,
        ok: r.payload.ok,
        threadIds: list<string>(r.payload.threadIds),
        leftBehind: list<string>(r.payload.leftBehind),
      }),
  );
}
