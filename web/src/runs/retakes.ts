// The page's retakes: the registry of each task's latest retake and its live state, the badge a
// state gives, and the texts of a diagnosis and of a failed start.
import { text } from "../i18n";
import { errorKind, errorText } from "../ipc";
import { Store } from "../state";
import { onRetakeChanged, type Diagnosis, type RetakeFinding, type RetakeProposal } from "./api";

interface RetakeEntry {
  id: string;
  state: string;
  criterion: string | null;
  cause: string | null;
  count: number;
}

/** @testOnly */
export interface RetakeRegistry {
  byTask: Readonly<Record<string, RetakeEntry>>;
  byId: Readonly<Record<string, string>>;
}

export const retakeRegistry = new Store<RetakeRegistry>({ byTask: {}, byId: {} });

const BLOCKER = "blocker";

// The proposal that holds the new run: the first blocking one nobody approved yet.
const holdingProposal = (proposals: readonly RetakeProposal[]) =>
  proposals.find((p) => p.severity === BLOCKER && p.approvedBy === null);

// A started retake under its task; a new one forgets the task's earlier retake id.
/** @testOnly */
export function withRetake(
  reg: RetakeRegistry,
  task: string,
  started: { id: string; state: string },
  d: Diagnosis,
): RetakeRegistry {
  const byId = { ...reg.byId };
  const earlier = reg.byTask[task];
  if (earlier) delete byId[earlier.id];
  byId[started.id] = task;
  const entry: RetakeEntry = {
    id: started.id,
    state: started.state,
    criterion: holdingProposal(d.proposals)?.criterion ?? null,
    cause: d.cause ?? null,
    count: d.count,
  };
  return { byTask: { ...reg.byTask, [task]: entry }, byId };
}

// A state change counts only for the task's current retake.
/** @testOnly */
export function withState(reg: RetakeRegistry, id: string, state: string): RetakeRegistry {
  const task = reg.byId[id];
  const entry = task === undefined ? undefined : reg.byTask[task];
  if (!entry || entry.id !== id || entry.state === state) return reg;
  return { ...reg, byTask: { ...reg.byTask, [task]: { ...entry, state } } };
}

export function recordRetake(task: string, started: { id: string; state: string }, d: Diagnosis): void {
  retakeRegistry.set(withRetake(retakeRegistry.get(), task, started, d));
}

// The event is followed while someone listens to the registry.
let listeners = 0;
let unlisten: (() => void) | null = null;
export function followRetakes(): () => void {
  if (listeners++ === 0)
    unlisten = onRetakeChanged(({ id, state }) => retakeRegistry.set(withState(retakeRegistry.get(), id, state)));
  let done = false;
  return () => {
    if (done) return;
    done = true;
    if (--listeners === 0) {
      unlisten?.();
      unlisten = null;
    }
  };
}

const NOT_DECLARED = () => text("retake.notDeclared");

export function retakeBadge(entry: RetakeEntry | undefined): { label: string; tone: "info" | "error" } | null {
  if (!entry) return null;
  switch (entry.state) {
    case "reparando":
      return { label: text("retake.row.repairing"), tone: "info" };
    case "esperando_aprobacion":
      return {
        label: text("retake.row.waitingForApproval", { criterion: entry.criterion ?? NOT_DECLARED() }),
        tone: "info",
      };
    case "lanzada":
      return { label: text("retake.row.relaunched", { count: entry.count }), tone: "info" };
    case "parada_por_tope":
      return { label: text("retake.row.stoppedAtTheLimit"), tone: "info" };
    case "abandonada":
      return { label: text("retake.row.abandoned", { cause: entry.cause ?? NOT_DECLARED() }), tone: "error" };
    default:
      return null;
  }
}

const START_ERRORS: Record<string, string> = {
  retakeUnknownRun: "retake.error.unknownRun",
  retakeNotATask: "retake.error.notATask",
  retakeLiveRun: "retake.error.liveRun",
  retakeNoRecord: "retake.error.noRecord",
  retakeNotRetakeable: "retake.error.notRetakeable",
  retakeBusy: "retake.error.busy",
};

export function startFailure(e: unknown): string {
  const key = START_ERRORS[errorKind(e) ?? ""];
  return key ? text(key) : errorText(e);
}

export const cell = (v: string | null | undefined) => (typeof v === "string" && v !== "" ? v : NOT_DECLARED());

export const blockingCount = (findings: readonly RetakeFinding[]) =>
  findings.filter((f) => f.severity === BLOCKER).length;

export function proposalText(p: RetakeProposal): string {
  const args = { criterion: cell(p.criterion), severity: cell(p.severity), summary: cell(p.summary) };
  return p.severity === BLOCKER && p.approvedBy === null
    ? text("retake.proposalBlocks", args)
    : text("retake.proposal", args);
}

const REPAIRS: Record<string, string> = {
  "M-1": "retake.repair.m1",
  "M-2": "retake.repair.m2",
  "M-3": "retake.repair.m3",
  "M-4": "retake.repair.m4",
  "M-5": "retake.repair.m5",
};
export const repairText = (code: string) => (REPAIRS[code] ? text(REPAIRS[code]) : "");

const NOT_CARRIED: Record<string, string> = {
  bundles_disagree: "retake.notCarried.bundlesDisagree",
  no_branch_in_bundle: "retake.notCarried.noBranchInBundle",
  base_missing: "retake.notCarried.baseMissing",
  not_a_fast_forward: "retake.notCarried.notAFastForward",
  worktree_dirty: "retake.notCarried.worktreeDirty",
};
export const notCarriedText = (code: string) => (NOT_CARRIED[code] ? text(NOT_CARRIED[code]) : code);
