// The automatic pilot's state machine: one step over a pilot's tasks, from the piece's latest list,
// its runs, its deliveries and its questions, deciding each task's status, what starts now and
// whether the pilot is still active. Kept pure: the runtime (pilotRuntime.ts) does the calls.
import type { KeptLease } from "./chain";

export type PilotMode = "parallel" | "sequential";
type PilotState = "active" | "done" | "failed" | "stopped";

// How the rail shows a development's pilot: running while active, its end once ended, nothing once
// stopped.
export function pilotTone(state: PilotState | undefined): "running" | "done" | "failed" | null {
  if (state === undefined || state === "stopped") return null;
  return state === "active" ? "running" : state;
}
type TaskStatus =
  | "waiting"
  | "launched"
  | "delivering"
  | "delivered"
  | "awaitingAnswer"
  | "noAnswer"
  | "deliveryFailed"
  | "retaking"
  | "done"
  | "failed"
  | "willNotRun";

export interface NotIntegrated {
  branch: string;
  into: string;
  paths: string[];
  halfMerged: boolean;
}

export interface PilotTask {
  status: TaskStatus;
  ordinal?: number;
  questionId?: string;
  reason?: "agentWorking";
  cause?: "launchRefused" | "noOriginTask" | "notIntegrated";
  detail?: string;
  leaseKept?: KeptLease;
  notIntegrated?: NotIntegrated;
}

export interface PilotListTask {
  id: string;
  summary: string;
  kind: string | null;
  ready: boolean;
  pending: boolean;
  dependsOn: string[];
}

export interface PilotRun {
  ordinal: number;
  identifier?: string;
  exitCode?: number | null;
}

export type Outside = { kind: "refused"; error: string } | { kind: "dependsOn"; on: string };

export interface Pilot {
  id: string;
  developmentId: string;
  threadId: string;
  artifact: string;
  root: string;
  originTask?: number;
  behindAccepted: boolean;
  mode: PilotMode;
  profile?: string;
  state: PilotState;
  stopRequested: boolean;
  startedWith: string[];
  tasks: Record<string, PilotTask>;
  list: PilotListTask[];
  runs: PilotRun[];
  questions: { id: string; identifier: string }[];
  outside: Record<string, Outside>;
  withheld: string[];
}

type DeliveryState = "delivering" | "accepted" | "noAnswer" | "failed" | "done";

export interface PilotDelivery {
  id: string;
  pilot: string;
  task: string;
  threadId: string;
  state: DeliveryState;
  requestedAt: number;
  acceptedAt?: number;
  cause?: "held" | "error" | "sessionEnded";
  detail?: string;
}

const RETAKE_CODES: ReadonlySet<number> = new Set([10, 11, 13, 14, 20]);
const IN_FLIGHT: ReadonlySet<TaskStatus> = new Set([
  "launched",
  "delivering",
  "delivered",
  "awaitingAnswer",
  "retaking",
]);
const FAILING: ReadonlySet<TaskStatus> = new Set(["failed", "noAnswer", "deliveryFailed"]);
const LAUNCHABLE = (kind: string | null) => kind === "development" || kind === "governance";

const inFlight = (s: TaskStatus) => IN_FLIGHT.has(s);
const failing = (s: TaskStatus) => FAILING.has(s);

// The latest delivery of a task: the greatest `requestedAt`, a later one winning a tie.
export function latestDelivery(deliveries: readonly PilotDelivery[], task: string): PilotDelivery | undefined {
  let latest: PilotDelivery | undefined;
  for (const d of deliveries) if (d.task === task && (!latest || d.requestedAt >= latest.requestedAt)) latest = d;
  return latest;
}

/** @testOnly */
export interface StepFacts {
  // Every delivery of the pilot's development, in any pilot.
  deliveries: readonly PilotDelivery[];
  // Whether the agent of the pilot's thread declares it is working.
  working: boolean;
  // The retake state recorded for a task, if any.
  retakeState: (task: string) => string | undefined;
}

interface StepOutcome {
  pilot: Pilot;
  launch: string[];
  deliver: string[];
  retake: string[];
  // Deliveries whose task is no longer pending.
  settled: string[];
  // Newly withheld tasks and why.
  withheld: { task: string; why: "skippedDuplicate" | "heldForWorking" }[];
  // True when this step ended the pilot.
  finished: boolean;
}

function runOf(p: Pilot, id: string, ordinal: number | undefined): PilotRun | undefined {
  if (ordinal !== undefined) {
    const byOrdinal = p.runs.find((r) => r.ordinal === ordinal);
    if (byOrdinal) return byOrdinal;
  }
  return p.runs.find((r) => r.identifier === id);
}

export function step(p: Pilot, f: StepFacts): StepOutcome {
  const out: StepOutcome = {
    pilot: p,
    launch: [],
    deliver: [],
    retake: [],
    settled: [],
    withheld: [],
    finished: false,
  };
  if (p.state !== "active") return out;
  const listed = new Map(p.list.map((t) => [t.id, t]));
  for (const d of f.deliveries)
    if (d.state !== "done" && d.state !== "failed" && listed.get(d.task)?.pending === false) out.settled.push(d.id);

  const tasks: Record<string, PilotTask> = {};
  const withheld: { key: string; task: string; why: "skippedDuplicate" | "heldForWorking" }[] = [];
  for (const id of p.startedWith) {
    const prev = p.tasks[id] ?? { status: "waiting" };
    const listItem = listed.get(id);
    const question = p.questions.find((q) => q.identifier === id);
    const delivery = latestDelivery(f.deliveries, id);
    const run = runOf(p, id, prev.ordinal);
    const keep = { ...prev, reason: undefined };
    let next: PilotTask;
    if (prev.status === "done") next = prev;
    else if (question) next = { ...keep, status: "awaitingAnswer", questionId: question.id };
    else if (listItem && !listItem.pending) next = { ...keep, status: "done" };
    else if (
      delivery &&
      (delivery.state === "delivering" || delivery.state === "noAnswer" || delivery.state === "accepted")
    ) {
      next = {
        ...keep,
        status: delivery.state === "accepted" ? "delivered" : delivery.state === "noAnswer" ? "noAnswer" : "delivering",
      };
      if (delivery.pilot !== p.id) withheld.push({ key: `skippedDuplicate:${id}`, task: id, why: "skippedDuplicate" });
    } else if (delivery && delivery.state === "failed" && delivery.pilot === p.id)
      next = { ...keep, status: "deliveryFailed" };
    else if (run) {
      const code = run.exitCode;
      if (code === undefined) next = { ...keep, status: "launched", ordinal: run.ordinal };
      else if (code === 0) next = { ...keep, status: "done" };
      else if (code !== null && RETAKE_CODES.has(code)) {
        const retake = f.retakeState(id);
        if (prev.status === "failed" || retake === "abandonada" || retake === "parada_por_tope")
          next = { ...keep, status: "failed" };
        else {
          if (retake === undefined && prev.status !== "retaking") out.retake.push(id);
          next = { ...keep, status: "retaking" };
        }
      } else next = { ...keep, status: "failed" };
    } else if (prev.status === "launched" || prev.status === "delivering" || prev.status === "failed") next = keep;
    else if (!listItem || !LAUNCHABLE(listItem.kind)) next = { ...keep, status: "willNotRun" };
    else next = { ...keep, status: "waiting" };
    tasks[id] = next;
  }

  const stopping = p.stopRequested || Object.values(tasks).some((t) => failing(t.status));
  let started = false;
  if (stopping) {
    for (const id of Object.keys(tasks))
      if (tasks[id].status === "waiting" || tasks[id].status === "awaitingAnswer")
        tasks[id] = { ...tasks[id], status: "willNotRun" };
    for (const id of out.retake) tasks[id] = { ...tasks[id], status: "willNotRun" };
    out.retake = [];
  } else {
    const candidates = p.list.filter((t) => tasks[t.id]?.status === "waiting" && t.ready && LAUNCHABLE(t.kind));
    const anyInFlight = Object.values(tasks).some((t) => inFlight(t.status));
    const governanceBusy = Object.values(tasks).some((t) => t.status === "delivering" || t.status === "delivered");
    const held = (t: PilotListTask) => {
      if (t.kind !== "governance" || !f.working) return false;
      tasks[t.id] = { ...tasks[t.id], reason: "agentWorking" };
      withheld.push({ key: `heldForWorking:${t.id}`, task: t.id, why: "heldForWorking" });
      return true;
    };
    if (p.mode === "parallel") {
      for (const t of candidates) if (t.kind === "development") out.launch.push(t.id);
      const governance = candidates.find((t) => t.kind === "governance");
      if (governance && !governanceBusy && !held(governance)) out.deliver.push(governance.id);
    } else if (!anyInFlight && candidates.length > 0) {
      const first = candidates[0];
      if (first.kind === "development") out.launch.push(first.id);
      else if (!held(first)) out.deliver.push(first.id);
    }
    for (const id of out.launch) tasks[id] = { ...tasks[id], status: "launched" };
    for (const id of out.deliver) tasks[id] = { ...tasks[id], status: "delivering" };
    started = out.launch.length > 0 || out.deliver.length > 0;
  }
  if (f.working)
    for (const id of Object.keys(tasks))
      if (tasks[id].status === "delivered") tasks[id] = { ...tasks[id], reason: "agentWorking" };

  const all = Object.values(tasks);
  const state: PilotState =
    started || all.some((t) => inFlight(t.status) || t.status === "waiting")
      ? "active"
      : all.every((t) => t.status === "done")
        ? "done"
        : p.stopRequested
          ? "stopped"
          : "failed";
  const keys = withheld.map((w) => w.key);
  out.withheld = withheld.filter((w) => !p.withheld.includes(w.key)).map(({ task, why }) => ({ task, why }));
  out.pilot = { ...p, tasks, state, withheld: keys };
  out.finished = state !== "active";
  return out;
}

// The pilot's own open questions among those listed: asked by the pilot, for its development, about
// one of its runs; each is the question of the task that run belongs to. A question whose answer this
// page is sending (`answering`) stays though the list no longer holds it: dropped before its answer
// is passed on, it would have its run retaken in place of its task launched again.
export function pilotQuestions(
  p: Pilot,
  listed: readonly { id: string; by: string; developmentId: string; run?: number }[],
  answering: ReadonlySet<string> = new Set(),
): { id: string; identifier: string }[] {
  const out: { id: string; identifier: string }[] = [];
  for (const q of listed) {
    if (q.by !== "pilot" || q.developmentId !== p.developmentId || typeof q.run !== "number") continue;
    const run = p.runs.find((r) => r.ordinal === q.run);
    if (!run) continue;
    const identifier = p.startedWith.find((id) => p.tasks[id]?.ordinal === q.run) ?? run.identifier;
    if (identifier) out.push({ id: q.id, identifier });
  }
  for (const q of p.questions) if (answering.has(q.id) && !out.some((o) => o.id === q.id)) out.push(q);
  return out;
}

export const sameQuestions = (a: readonly { id: string }[], b: readonly { id: string }[]) =>
  a.length === b.length && a.every((q, i) => q.id === b[i].id);

interface Relaunch {
  pilot: Pilot;
  // The task launched again, and what its roles are told; none when nothing is launched.
  task?: string;
  instruct?: { developer: string; reviewer: string };
}

// An answer to one of the pilot's questions: the question goes, and while the pilot runs and is not
// stopping its task is launched again, told the answer, or told nothing when its run wrote without
// committing (14: the answer only says to go on). The relaunched task leaves its earlier runs behind
// and is in flight until the new start answers.
export function answered(p: Pilot, questionId: string, answer: string): Relaunch {
  const question = p.questions.find((q) => q.id === questionId);
  if (!question) return { pilot: p };
  const pilot = { ...p, questions: p.questions.filter((q) => q.id !== questionId) };
  if (p.state !== "active" || p.stopRequested) return { pilot };
  const task = question.identifier;
  const prev = p.tasks[task] ?? { status: "waiting" as const };
  const run = runOf(p, task, prev.ordinal);
  const instruct = run?.exitCode === 14 ? undefined : { developer: answer, reviewer: answer };
  return {
    pilot: {
      ...pilot,
      runs: pilot.runs.filter((r) => r.identifier !== task && r.ordinal !== prev.ordinal),
      tasks: { ...pilot.tasks, [task]: { ...prev, status: "launched", ordinal: undefined, questionId: undefined } },
    },
    task,
    instruct,
  };
}

// The tasks left outside a batch: the refused ones, then, until nothing changes, each task that
// depends on one outside.
export function outsideOf(list: readonly PilotListTask[], refused: Record<string, string>): Record<string, Outside> {
  const outside: Record<string, Outside> = {};
  for (const [id, error] of Object.entries(refused)) outside[id] = { kind: "refused", error };
  for (let changed = true; changed;) {
    changed = false;
    for (const t of list) {
      if (outside[t.id]) continue;
      const on = t.dependsOn.find((d) => outside[d] && list.some((x) => x.id === d));
      if (on) {
        outside[t.id] = { kind: "dependsOn", on };
        changed = true;
      }
    }
  }
  return outside;
}

// What the session is given for a governance task: its id with whitespace runs collapsed, and its
// summary on the next line when it has one. The session's own delivery pastes and submits it.
export function deliveryText(id: string, summary: string): string {
  const collapsed = id.replace(/\s+/g, " ").trim();
  return summary.trim() === "" ? collapsed : `${collapsed}\n${summary}`;
}
