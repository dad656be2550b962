// The engine runs' commands and events: the run registry, starting and stopping a thread's run, the
// last run the engine left in a thread's worktree, and the worker's degradations and kept leases.
import { invoke, onStreamReopened, subscribe, type UnlistenFn } from "../ipc";
import type { Operation, ProfilesFile } from "./profilesEdition";

export type RunKind = "drovik" | "test";
export type RunMode = "fresh" | "resume" | "chain";

export interface RunRecord {
  ordinal: number;
  threadId: string;
  kind: string;
  // Absent while the run is live; null when its process ended by a signal.
  exitCode?: number | null;
  identifier?: string;
}

export interface LastRun {
  resumable?: boolean;
  outcome?: string;
  iterations?: number;
  recordedProfile?: string;
}

/** @testOnly */
export interface StartArgs {
  threadId: string;
  kind: RunKind;
  mode?: RunMode;
  repo?: string;
  profile?: string;
  rerunApproved?: boolean;
}

export const runsList = () => invoke<unknown>("runs_list");

// An absent argument is left out of the object.
export function runStart(args: StartArgs): Promise<RunRecord> {
  const sent: Record<string, unknown> = { threadId: args.threadId, kind: args.kind, root: "" };
  if (args.mode !== undefined) sent.mode = args.mode;
  if (args.repo !== undefined) sent.repo = args.repo;
  if (args.profile !== undefined) sent.profile = args.profile;
  if (args.rerunApproved !== undefined) sent.rerunApproved = args.rerunApproved;
  return invoke<RunRecord>("run_start", sent);
}

export const runInterrupt = (threadId: string, kind: string) => invoke<unknown>("run_interrupt", { threadId, kind });
export const runKill = (threadId: string, kind: string) => invoke<unknown>("run_kill", { threadId, kind });
// The folder of the thread's engine runs; empty when it has none.
export const termRunDir = (threadId: string) => invoke<string>("term_run_dir", { threadId });
export const drovikLastRun = (threadId: string) => invoke<LastRun | null>("drovik_last_run", { threadId });

export interface RunExit {
  ordinal: number;
  code: number | null;
  // A chain approved whose branch did not merge into its development branch.
  notIntegrated?: { branch?: unknown; into?: unknown; paths?: unknown; halfMerged?: unknown };
}

export function onRunExit(handler: (payload: RunExit) => void): UnlistenFn {
  return subscribe<RunExit>("run_exit", (r) => handler(r.payload));
}

export interface ProfilePhase {
  phase: string;
  adapter: string;
  model: string;
  effort?: string;
}

export interface EngineProfile {
  id: string;
  // The engine's raw complaint; absent for a valid profile.
  invalid?: string;
  phases: ProfilePhase[];
}

export interface ProfilesAnswer {
  profiles: EngineProfile[];
  default: string;
  path: string;
}

// What the way the project's work is done cannot do, by name; empty strings count as absent.
export function workerDegradations(governance?: string, thread?: string): Promise<string[]> {
  const sent: Record<string, unknown> = {};
  if (governance) sent.governance = governance;
  if (thread) sent.thread = thread;
  return invoke<string[]>("worker_degradations", sent);
}

// Gives back the lease a run that did not finish keeps on a worktree.
export const workerLeaseRelease = (worktree: string) => invoke<null>("worker_lease_release", { worktree });

export const drovikProfiles = () => invoke<ProfilesAnswer>("drovik_profiles");
export const drovikProfileCheck = (profile: string) => invoke<unknown>("drovik_profile_check", { profile });

export const profilesFileRead = () => invoke<ProfilesFile>("drovik_profiles_file_read", {});
export const profilesFileSave = (base: ProfilesFile, edits: Operation[], overwrite: boolean) =>
  invoke<ProfilesFile>("drovik_profiles_file_save", {
    basePath: base.path,
    baseText: base.text,
    baseSha256: base.sha256,
    edits,
    overwrite,
  });
export const profilesFileWatch = (path: string) => invoke<unknown>("drovik_profiles_file_watch", { path });
export const profilesFileUnwatch = () => invoke<unknown>("drovik_profiles_file_unwatch", {});

export function onProfilesFileChanged(handler: (sha256: string) => void): UnlistenFn {
  return subscribe<{ sha256?: unknown }>("drovik-profiles-file-changed", (r) =>
    handler(typeof r.payload?.sha256 === "string" ? r.payload.sha256 : ""),
  );
}

export interface RetakeFinding {
  severity?: string | null;
  class?: string | null;
  criterion?: string | null;
  summary?: string | null;
}

export interface RetakeProposal {
  severity?: string | null;
  criterion?: string | null;
  summary?: string | null;
  approvedBy: string | null;
}

export interface Diagnosis {
  ordinal: number;
  task: string;
  form: "resume" | "new_run";
  outcome?: string | null;
  iterations: number | null;
  declared: boolean;
  findings: RetakeFinding[];
  repairs: string[];
  proposals: RetakeProposal[];
  blockingProposals: boolean;
  work: {
    branchCommits: string[];
    bundle: { file: string; phase: string; commit: string } | null;
    notCarried: string | null;
  };
  count: number;
  recordedProfile?: string | null;
  cause?: string | null;
}

/** @testOnly */
export type RetakeOrigin = { kind: "gesture" } | { kind: "pilot"; id: string };

export const retakeDiagnose = (ordinal: number) => invoke<Diagnosis>("retake_diagnose", { ordinal });

export function retakeStart(ordinal: number, origin: RetakeOrigin, profile?: string) {
  const sent: Record<string, unknown> = { ordinal, origin };
  if (profile !== undefined) sent.profile = profile;
  return invoke<{ id: string; state: string }>("retake_start", sent);
}

export function onRetakeChanged(handler: (payload: { id: string; state: string }) => void): UnlistenFn {
  return subscribe<{ id: string; state: string }>("retake_changed", (r) => handler(r.payload));
}

export const diagnosticsRecord = (records: unknown[]) => invoke<unknown>("diagnostics_record", { records });

export interface ChainTarget {
  threadId: string;
  repo: string;
  worktree: string;
  resumption?: "fresh" | "resume" | "restart" | "newRun";
  mergeInto?: string;
  mounts?: { repository: string; path: string; branch: string };
  previousRun?: { outcome: string; iterations?: number };
  governanceBehind?: { commits: number; upstream: string };
  trunkBehind?: { commits: number; trunk: string; documents: string[] };
  instructions?: { role: string; file: string }[];
  instructionsDegraded?: "entryUnavailable" | "noDocuments";
  recordedProfile?: string;
  declares?: { model: string; effort: string };
  ignored?: { entry: string; text: string; wholeBytes?: number; path: string }[];
}

export const taskChainTarget = (taskId: number, identifier: string) =>
  invoke<ChainTarget>("task_chain_target", { taskId, identifier });

// What each role of a relaunched chain is told, from the answer to the pilot's question.
export interface ChainInstructions {
  developer: string;
  reviewer: string;
}

// behindAccepted is sent only when true; absent arguments are left out.
export function taskChainStart(a: {
  taskId: number;
  identifier: string;
  profile?: string;
  rerunApproved?: boolean;
  behindAccepted?: boolean;
  instruct?: ChainInstructions;
}) {
  const sent: Record<string, unknown> = { taskId: a.taskId, identifier: a.identifier };
  if (a.profile !== undefined) sent.profile = a.profile;
  if (a.rerunApproved !== undefined) sent.rerunApproved = a.rerunApproved;
  if (a.behindAccepted === true) sent.behindAccepted = true;
  if (a.instruct !== undefined) sent.instruct = a.instruct;
  return invoke<RunRecord>("task_chain_start", sent);
}

export const governanceBringTrunk = (taskId: number) =>
  invoke<{ trunk: string; keptBranchSide: string[] }>("governance_bring_trunk", { taskId });

export const taskDevelopmentThread = (taskId: number, identifier: string) =>
  invoke<unknown>("task_development_thread", { taskId, identifier });

// --- The automatic pilot ---

/** @testOnly */
export interface RepositoryCheck {
  identifier: string;
  refusal?: unknown;
  trunkBehind?: { commits?: number; trunk: string; documents?: string[] };
}

export const taskChainRepositories = (taskId: number, identifiers: readonly string[]) =>
  invoke<RepositoryCheck[]>("task_chain_repositories", { taskId, identifiers });
export const vigilPilot = (active: boolean) => invoke<unknown>("vigil_pilot", { active });
export const pilotWatch = (roots: readonly string[]) => invoke<unknown>("pilot_watch", { roots });

// The open questions, as far as the pilot reads them: those it asked carry its development and the
// run they came from.
// An open question as the back end lists it.
export interface QuestionView {
  id: string;
  // The question; the workbench's own questions carry a key of the text catalog ("questions.fromRun.14").
  text: string;
  options: string[];
  developmentId: string;
  threadId?: string;
  run?: number;
  by: "agent" | "pilot" | string;
  at: string;
}
// What the pilot reads of one.
/** @testOnly */
export type PilotQuestion = QuestionView;

export const questionsList = () => invoke<QuestionView[]>("questions_list");
// A stopped pilot's questions go, whatever their answer.
export const questionsWithdraw = (ids: readonly string[]) =>
  invoke<unknown>("questions_withdraw", { ids, reason: "stopped" });

export function onQuestionsChanged(handler: () => void): UnlistenFn {
  return subscribe("questions_changed", () => handler());
}

export function onSessionEnded(handler: (threadId: string) => void): UnlistenFn {
  return subscribe<{ threadId?: unknown }>("session_exit", (r) => {
    if (typeof r.payload?.threadId === "string") handler(r.payload.threadId);
  });
}

export function onAgentWorking(handler: (threadId: string, working: boolean) => void): UnlistenFn {
  return subscribe<{ threadId?: unknown; working?: unknown }>("agent_working_changed", (r) => {
    if (typeof r.payload?.threadId === "string") handler(r.payload.threadId, r.payload.working === true);
  });
}

// The event stream was opened again after one that was dropped: the run exits sent meanwhile never came.
export const onRunEventsMissed = (handler: () => void): UnlistenFn => onStreamReopened(handler);
