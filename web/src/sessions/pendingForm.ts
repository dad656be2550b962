// The pending-list dialogs' state as one value: the pieces read and the task chosen in them, the run
// under way, the confirmations open (mark done, close, a task's document, a new origin task) and the
// outcomes they left. Every change is a pure step of `pending`; what a task is and why an action is
// disabled are read off the answer and the state.
import { text } from "../i18n";
import type { ProjectInfo } from "../projects/api";
import type { ThreadEngine } from "../governance/api";
import type { CloseOutcome } from "../governance/close";
import type { PendingArtifact } from "../tasks/api";
import type { PendingTask } from "../tasks/pendingGraph";
import type { DoneOutcome } from "./PendingOutcomes";

export interface Reading {
  root: string;
  path: string;
  summary: string;
}

export interface PendingState {
  pieces: PendingArtifact[] | null;
  error: string | null;
  chosen: { piece: number; id: string } | null;
  running: boolean;
  runFailure: string | null;
  reading: Reading | null;
  confirmDone: boolean;
  confirmClose: { branch: string | null; owned: string[] } | null;
  creatingOrigin: boolean;
  refreshed: { ok: boolean; text: string } | null;
  // Undefined while it is read; null when the thread has none (or the read failed).
  engine: ThreadEngine | null | undefined;
  closeResult: CloseOutcome | null;
  doneOutcome: DoneOutcome | null;
}

export type PendingStep =
  | { type: "listed"; pieces: PendingArtifact[] }
  | { type: "listFailed"; error: string }
  | { type: "engine"; engine: ThreadEngine | null }
  | { type: "choose"; chosen: { piece: number; id: string } }
  | { type: "running" }
  | { type: "runFailed"; error: string }
  | { type: "ran" }
  | { type: "read"; reading: Reading | null }
  | { type: "confirmDone"; open: boolean }
  | { type: "confirmClose"; confirm: { branch: string | null; owned: string[] } | null }
  | { type: "creatingOrigin"; open: boolean }
  | { type: "refreshed"; refreshed: { ok: boolean; text: string } | null }
  | { type: "closeResult"; outcome: CloseOutcome | null }
  | { type: "doneOutcome"; outcome: DoneOutcome | null };

export const initialPending: PendingState = {
  pieces: null,
  error: null,
  chosen: null,
  running: false,
  runFailure: null,
  reading: null,
  confirmDone: false,
  confirmClose: null,
  creatingOrigin: false,
  refreshed: null,
  engine: undefined,
  closeResult: null,
  doneOutcome: null,
};

export function pending(s: PendingState, step: PendingStep): PendingState {
  switch (step.type) {
    case "listed":
      return { ...s, pieces: step.pieces, error: null };
    case "listFailed":
      return { ...s, error: step.error };
    case "engine":
      return { ...s, engine: step.engine };
    case "choose":
      return { ...s, chosen: step.chosen };
    case "running":
      return { ...s, running: true, runFailure: null };
    case "runFailed":
      return { ...s, runFailure: step.error };
    case "ran":
      return { ...s, running: false };
    case "read":
      return { ...s, reading: step.reading };
    case "confirmDone":
      return { ...s, confirmDone: step.open };
    case "confirmClose":
      return { ...s, confirmClose: step.confirm };
    case "creatingOrigin":
      return { ...s, creatingOrigin: step.open };
    case "refreshed":
      return { ...s, refreshed: step.refreshed };
    case "closeResult":
      return { ...s, closeResult: step.outcome };
    case "doneOutcome":
      return { ...s, doneOutcome: step.outcome };
  }
}

// A task of the answer, its members checked one by one.
/** @testOnly */
export function asTask(raw: unknown): PendingTask {
  const r = (raw ?? {}) as Record<string, unknown>;
  const list = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);
  return {
    id: String(r.id ?? ""),
    summary: typeof r.summary === "string" ? r.summary : "",
    status: typeof r.status === "string" ? r.status : "",
    kind: typeof r.kind === "string" ? r.kind : null,
    ready: r.ready === true,
    pending: r.pending !== false,
    blockedBy: list(r.blockedBy),
    dependsOn: list(r.dependsOn),
    spec: typeof r.spec === "string" ? r.spec : null,
  };
}

export const tasksOf = (p: PendingArtifact) => (p.tasks ?? []).map(asTask);

// The chosen task as the latest answer has it; gone when a read dropped it.
export function chosenTask(s: Pick<PendingState, "pieces" | "chosen">): PendingTask | null {
  const { pieces, chosen } = s;
  if (!chosen || !pieces) return null;
  const piece = pieces[chosen.piece];
  return piece ? (tasksOf(piece).find((t) => t.id === chosen.id) ?? null) : null;
}

// The resources a task of the piece owns, which closing it gives up.
export function ownedResources(piece: PendingArtifact | null, taskId: string): string[] {
  const raw = (piece?.tasks ?? []).find((t) => (t as { id?: unknown }).id === taskId) as
    { ownsResources?: unknown } | undefined;
  return Array.isArray(raw?.ownsResources) ? raw.ownsResources.filter((x): x is string => typeof x === "string") : [];
}

// The thread's development and its project folder, when the window lists them.
export function threadDevelopment(
  developmentId: string | null | undefined,
  listed: readonly ProjectInfo[],
): { id: string; name: string; project: string } | null {
  if (!developmentId) return null;
  for (const p of listed) {
    const d = (p.developments ?? []).find((x) => x.id === developmentId);
    if (d && p.root) return { id: d.id, name: d.name, project: p.root };
  }
  return null;
}

export function markBlocked(marking: boolean, task: PendingTask | null): string | null {
  if (marking) return text("markDone.whyInFlight");
  return task ? null : text("markDone.whyNothingChosen");
}

export function refreshBlocked(s: Pick<PendingState, "pieces" | "error">, inFlight: boolean): string | null {
  if (s.pieces === null && s.error === null) return text("pendingDevelopment.whyReading");
  return inFlight ? text("pendingDevelopment.whyRefreshing") : null;
}
