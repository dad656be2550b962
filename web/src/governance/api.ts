// The governance area's commands and events: creating a governed project, its bootstrap, the model of a
// governance root, the specification levels, a thread's pending governance work with its refresh and
// close, and installing the governance engine.
import { invoke, subscribe, type UnlistenFn } from "../ipc";
import { projectUpdate, type ProjectInfo } from "../projects/api";
import type { ThreadRecord } from "../threads/api";
import { openingWindows } from "../windows/tabs";

// Creating a project, from the user's gesture: where windows are tabs, the window that shows the new
// project opens as a tab.
export const projectCreate = (args: { name: string; foundational: string; root: string; newWindow: boolean }) =>
  openingWindows(() => invoke<ProjectInfo>("project_create", args), args.newWindow);
export const projectRepositoryProbe = (url: string) => invoke<unknown>("project_repository_probe", { url });
export const projectCreateFromRepository = (args: { url: string; destination: string; newWindow: boolean }) =>
  openingWindows(() => invoke<ProjectInfo>("project_create_from_repository", args), args.newWindow);
export { projectTopology, projectTopologySet, type Topology } from "../projects/api";

// The model of a governance root.
export interface ModelRepository {
  id: string;
  name?: string;
  role: string;
  path: string;
  localPath?: string;
  exists: boolean;
  isGit: boolean;
}

export interface ModelTask {
  id: string;
  summary?: string;
  branch?: string | null;
  status?: string;
  domain?: string;
  repository?: string | null;
}

export interface ModelFeature {
  id: string;
  slug?: string | null;
  title?: string;
  status?: string;
  tasks: ModelTask[];
}

export interface GovernanceModel {
  project: { title?: string; name?: string; version?: string; status?: string } | null;
  engine?: string | null;
  problems: { file: string; what: string; message: string }[];
  repositories: ModelRepository[];
  features: ModelFeature[];
}

export const governanceModel = (root: string) => invoke<GovernanceModel | null>("governance_model", { root });

// The back end sends the root itself as the payload.
export function onGovernanceChanged(handler: (root: string) => void): UnlistenFn {
  return subscribe<unknown>("governance_changed", (r) => {
    if (typeof r.payload === "string") handler(r.payload);
  });
}

export const threadAddRoot = (threadId: string, repo: string) =>
  invoke<ThreadRecord>("thread_add_root", { threadId, repo, role: "governed" });

// Specification levels.
export interface SpecLevel {
  id: string;
  name: string;
  rank: number;
  sections: string[];
}

export interface FolderLevel {
  level: string | null;
  origin: string | null;
  problems?: unknown;
  absent: { kind: string; reason: string } | null;
}

export const specLevelFor = (dir: string) => invoke<FolderLevel>("spec_level_for", { dir });
export const specLevels = () => invoke<{ levels: SpecLevel[] } | null>("spec_levels", { lang: null });
export const specLevelSet = (dir: string, level: string, dry: boolean) =>
  invoke<{ branch: string; from: string | null; to: string } | null>("spec_level_set", { dir, level, dry });

// A thread's pending governance work.
export const threadGovernanceRefresh = (threadId: string) =>
  invoke<{ changed: boolean }>("thread_governance_refresh", { threadId });

export interface ThreadEngine {
  outcome: string;
  path?: string | null;
  version?: string | null;
  environment?: { profile?: string | null } | null;
  resolvedAt?: string | null;
}

export const threadEngine = (threadId: string) => invoke<ThreadEngine | null>("thread_engine", { threadId });

export interface CloseResult {
  branch: string;
  proposal: string;
  commit: string | null;
  record: string;
  done: string;
}

export const governanceTaskClose = (threadId: string, taskId: string) =>
  invoke<CloseResult>("governance_task_close", { threadId, taskId });

// A repository's status as the back end reads it; nothing is taken on trust.
export const gitStatus = (root: string) =>
  invoke<{ branch?: unknown; staged?: unknown; unstaged?: unknown } | null>("git_status", { root });

export async function gitBranchOf(root: string): Promise<string | null> {
  const answer = await gitStatus(root);
  return answer && typeof answer.branch === "string" && answer.branch !== "" ? answer.branch : null;
}

// The governance engine.
export interface EngineStatus {
  available: boolean;
  state: "usable" | "missing" | "outdated" | string;
  version: string | null;
  minimum: string;
  path: string | null;
  testAvailable: boolean;
  testMinimum: string;
}

export interface InstallPlan {
  state: string;
  manager: string | null;
  display: string;
  globalBinDir: string | null;
}

export interface InstallResult {
  exitCode: number | null;
  status: EngineStatus;
  output: string;
  installedAt: string | null;
  permissionDenied: boolean;
  cancelled: boolean;
}

export const engineStatus = () => invoke<EngineStatus>("engine_status");
export const engineInstallPlan = () => invoke<InstallPlan>("engine_install_plan");
export const engineInstall = (elevated: boolean) => invoke<InstallResult>("engine_install", { elevated });

export function onEngineInstallOutput(handler: (line: string) => void): UnlistenFn {
  return subscribe<{ line?: unknown }>("engine_install_output", (r) => {
    if (typeof r.payload?.line === "string") handler(r.payload.line);
  });
}

// The bootstrap of a new project.
export const projectBootstrapClaim = (id: string, agentProfileId: string) =>
  invoke<ThreadRecord | null>("project_bootstrap_claim", { id, agentProfileId });
export const projectBootstrapTasksAdd = (id: string, tasks: { title: string; description: string }[]) =>
  invoke<{ added: number; skipped: number }>("project_bootstrap_tasks_add", { id, tasks });
// The text goes through the back end's delivery, which strips the control characters.
export const deliverThreadPrompt = (threadId: string, text: string) =>
  invoke<unknown>("session_deliver", { threadId, text, via: "thread_prompt" });

export function onSessionOutputOf(handler: (threadId: string) => void): UnlistenFn {
  return subscribe<{ threadId?: unknown }>("session_output", (r) => {
    if (typeof r.payload?.threadId === "string") handler(r.payload.threadId);
  });
}

export function onSessionExitOf(handler: (threadId: string, code: number | null) => void): UnlistenFn {
  return subscribe<{ threadId?: unknown; code?: unknown }>("session_exit", (r) => {
    if (typeof r.payload?.threadId === "string")
      handler(r.payload.threadId, typeof r.payload.code === "number" ? r.payload.code : null);
  });
}

export type { ImportReport } from "../projects/api";

export interface ImportedRepository {
  id: string;
  path: string;
  declaredPath: string;
  remote: string;
  exists: boolean;
  alreadyExternal: boolean;
}

export interface ImportOutcome {
  adapted: boolean;
  opened: "created" | "opened" | "alreadyOpen";
  project: ProjectInfo & { duplicateOf?: string | null };
  problems: { file: string; message: string }[];
  repositories: ImportedRepository[];
}

export const projectImportApply = (root: string) => invoke<ImportOutcome>("project_import_apply", { root });
export const importFolderCheck = (path: string, remote: string) =>
  invoke<{ isGit: boolean; origin: string | null; matches: boolean }>("import_folder_check", { path, remote });
export const projectSetExternals = (id: string, externals: string[]) => projectUpdate({ id, externals });

// Secrets in the system keyring: only names and their last four characters come back.
export interface SecretEntry {
  name: string;
  lastFour: string;
}

export async function secretList(): Promise<SecretEntry[]> {
  const answer = await invoke<unknown>("secret_list");
  return Array.isArray(answer)
    ? answer
        .filter((s): s is { name: string; lastFour?: unknown } => !!s && typeof s.name === "string")
        .map((s) => ({ name: s.name, lastFour: typeof s.lastFour === "string" ? s.lastFour : "" }))
    : [];
}
export const secretSet = (name: string, value: string) => invoke<unknown>("secret_set", { name, value });
export const secretDelete = (name: string) => invoke<unknown>("secret_delete", { name });
export const importRepositoryClone = (projectId: string, repoId: string, destination: string) =>
  invoke<{ path: string }>("import_repository_clone", { projectId, repoId, destination });
