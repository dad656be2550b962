// The window's automatic pilots, one per development at most, kept in page memory: each change that
// concerns an active pilot steps it, and the step's launches, deliveries and retakes are made here.
// The back end sees the single calls, the governance roots being watched and whether any pilot is
// active (which keeps the machine awake).
import { dropped } from "../floor/drops";
import { newestRead } from "../floor/newestRead";
import { deliverThreadPrompt, onGovernanceChanged } from "../governance/api";
import { errorData, errorKind, errorText } from "../ipc";
import { Store } from "../state";
import { threadPendingTasks } from "../tasks/api";
import { setActiveThread } from "../threads/store";
import {
  diagnosticsRecord,
  onAgentWorking,
  onQuestionsChanged,
  onRunExit,
  onSessionEnded,
  pilotWatch,
  questionsList,
  questionsWithdraw,
  retakeDiagnose,
  retakeStart,
  taskChainStart,
  vigilPilot,
  type ChainInstructions,
  type RunExit,
  type RunRecord,
} from "./api";
import { keptLease } from "./chain";
import {
  answered,
  deliveryText,
  pilotQuestions,
  sameQuestions,
  step,
  type NotIntegrated,
  type Outside,
  type Pilot,
  type PilotDelivery,
  type PilotListTask,
  type PilotMode,
  type PilotRun,
} from "./pilot";
import { recordRetake, retakeRegistry } from "./retakes";
import { takeRecord } from "./store";

const DELIVERY_ANSWER_MS = 120_000;

export const pilots = new Store<Readonly<Record<string, Pilot>>>({});
export const deliveries = new Store<Readonly<Record<string, PilotDelivery>>>({});
const working = new Map<string, boolean>();
const timers = new Map<string, ReturnType<typeof setTimeout>>();

const uuid = () =>
  typeof crypto !== "undefined" && "randomUUID" in crypto
    ? crypto.randomUUID()
    : `${Date.now().toString(16)}-${Math.random().toString(16).slice(2)}`;

function record(threadId: string, data: Record<string, unknown>): void {
  diagnosticsRecord([{ kind: "pilot", threadId, data }]).catch(dropped("a pilot's diagnostics record"));
}

// Each pilot's development, for its deliveries.
const developmentOf = new Map<string, string>();

function put(p: Pilot): void {
  developmentOf.set(p.id, p.developmentId);
  pilots.set({ ...pilots.get(), [p.developmentId]: p });
}

function putDelivery(d: PilotDelivery): void {
  deliveries.set({ ...deliveries.get(), [d.id]: d });
}

const activePilot = (developmentId: string) => {
  const p = pilots.get()[developmentId];
  return p && p.state === "active" ? p : undefined;
};

export function pieceList(raw: unknown): PilotListTask[] {
  const list = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);
  return (Array.isArray(raw) ? raw : []).map((t) => {
    const r = (t ?? {}) as Record<string, unknown>;
    return {
      id: String(r.id ?? ""),
      summary: typeof r.summary === "string" ? r.summary : "",
      kind: typeof r.kind === "string" && r.kind !== "" ? r.kind : null,
      ready: r.ready === true,
      pending: r.pending !== false,
      dependsOn: list(r.dependsOn),
    };
  });
}

function asNotIntegrated(n: NonNullable<RunExit["notIntegrated"]>): NotIntegrated {
  const str = (v: unknown) => (typeof v === "string" ? v : "");
  return {
    branch: str(n.branch),
    into: str(n.into),
    paths: Array.isArray(n.paths) ? n.paths.filter((x): x is string => typeof x === "string") : [],
    halfMerged: n.halfMerged === true,
  };
}

/** @testOnly */
export interface PilotStart {
  developmentId: string;
  threadId: string;
  artifact: string;
  root: string;
  originTask?: number;
  mode: PilotMode;
  profile?: string;
  list: PilotListTask[];
  outside: Record<string, Outside>;
  behindAccepted: boolean;
  liveRuns: readonly RunRecord[];
}

// False when the development already has an active pilot.
export function startPilot(s: PilotStart): boolean {
  if (activePilot(s.developmentId)) return false;
  follow();
  const startedWith = s.list.filter((t) => !s.outside[t.id]).map((t) => t.id);
  const pilot: Pilot = {
    id: uuid(),
    developmentId: s.developmentId,
    threadId: s.threadId,
    artifact: s.artifact,
    root: s.root,
    originTask: s.originTask,
    behindAccepted: s.behindAccepted,
    mode: s.mode,
    profile: s.profile,
    state: "active",
    stopRequested: false,
    startedWith,
    tasks: Object.fromEntries(startedWith.map((id) => [id, { status: "waiting" as const }])),
    list: s.list,
    runs: s.liveRuns
      .filter((r) => r.identifier && startedWith.includes(r.identifier))
      .map((r) => ({ ordinal: r.ordinal, identifier: r.identifier, exitCode: r.exitCode })),
    questions: [],
    outside: s.outside,
    withheld: [],
  };
  put(pilot);
  advance(s.developmentId);
  return true;
}

export function stopPilot(developmentId: string): void {
  const p = activePilot(developmentId);
  if (!p) return;
  const ids = p.questions.map((q) => q.id);
  put({ ...p, stopRequested: true, questions: [] });
  if (ids.length > 0) questionsWithdraw(ids).catch(dropped("the withdrawal of a stopped pilot's questions"));
  advance(developmentId);
}

// The questions whose answer this page is sending (kept by their pilot until it is sent).
const answering = new Set<string>();

// An answer given in the questions view to one of a pilot's questions, once it is sent.
export function pilotQuestionAnswered(questionId: string, answer: string, phase: "sending" | "sent" | "refused"): void {
  if (phase === "sending") {
    answering.add(questionId);
    return;
  }
  answering.delete(questionId);
  if (phase === "refused") return readQuestions();
  for (const p of Object.values(pilots.get())) {
    if (!p.questions.some((q) => q.id === questionId)) continue;
    const out = answered(p, questionId, answer);
    put(out.pilot);
    if (out.task) launch(out.pilot, out.task, out.instruct);
    advance(p.developmentId);
  }
}

function advance(developmentId: string): void {
  const p = activePilot(developmentId);
  if (!p) return;
  // The deliveries of this development, in any of its pilots.
  const mine = Object.values(deliveries.get()).filter((d) => developmentOf.get(d.pilot) === developmentId);
  const out = step(p, {
    deliveries: mine,
    working: working.get(p.threadId) === true,
    retakeState: (task) => retakeRegistry.get().byTask[task]?.state,
  });
  for (const id of out.settled) {
    const d = deliveries.get()[id];
    clearTimer(id);
    putDelivery({ ...d, state: "done" });
    record(p.threadId, {
      pilot: d.pilot,
      delivery: id,
      task: d.task,
      state: "done",
      elapsedMs: Date.now() - d.requestedAt,
    });
  }
  put(out.pilot);
  if (out.finished) {
    const failed = Object.entries(out.pilot.tasks)
      .filter(([, t]) => t.status === "failed" || t.status === "noAnswer" || t.status === "deliveryFailed")
      .map(([id]) => id);
    record(p.threadId, {
      pilot: p.id,
      state: "finished",
      outcome: out.pilot.state,
      ...(failed.length > 0 ? { failed: failed.join(",") } : {}),
    });
  }
  for (const w of out.withheld)
    record(
      p.threadId,
      w.why === "heldForWorking"
        ? { pilot: p.id, task: w.task, state: "heldForWorking" }
        : {
            pilot: p.id,
            task: w.task,
            state: "skippedDuplicate",
          },
    );
  for (const id of out.launch) launch(out.pilot, id);
  for (const id of out.deliver) deliver(out.pilot, id);
  for (const id of out.retake) retake(out.pilot, id);
  watchAndVigil();
}

function changeTask(developmentId: string, pilotId: string, change: (p: Pilot) => Pilot): void {
  const p = pilots.get()[developmentId];
  if (!p || p.id !== pilotId) return;
  put(change(p));
  advance(developmentId);
}

function failTask(p: Pilot, id: string, extra: Partial<Pilot["tasks"][string]>): void {
  changeTask(p.developmentId, p.id, (now) => ({
    ...now,
    tasks: { ...now.tasks, [id]: { ...now.tasks[id], status: "failed", ...extra } },
  }));
}

function launch(p: Pilot, id: string, instruct?: ChainInstructions): void {
  if (p.originTask === undefined) {
    record(p.threadId, { pilot: p.id, task: id, state: "launchRefused", cause: "noOriginTask" });
    failTask(p, id, { cause: "noOriginTask" });
    return;
  }
  taskChainStart({
    taskId: p.originTask,
    identifier: id,
    profile: p.profile,
    behindAccepted: p.behindAccepted,
    instruct,
  }).then(
    (run) => {
      takeRecord(run);
      if (run.threadId) setActiveThread(run.threadId);
      changeTask(p.developmentId, p.id, (now) => ({
        ...now,
        runs: [...now.runs, { ordinal: run.ordinal, identifier: id, exitCode: run.exitCode } as PilotRun],
        tasks: { ...now.tasks, [id]: { ...now.tasks[id], ordinal: run.ordinal } },
      }));
    },
    (e: unknown) => {
      const detail = errorText(e);
      record(p.threadId, { pilot: p.id, task: id, state: "launchRefused", cause: "error", kind: errorKind(e), detail });
      const lease = keptLease(e);
      failTask(p, id, lease ? { cause: "launchRefused", leaseKept: lease } : { cause: "launchRefused", detail });
    },
  );
}

function clearTimer(id: string): void {
  const t = timers.get(id);
  if (t !== undefined) clearTimeout(t);
  timers.delete(id);
}

function deliver(p: Pilot, id: string): void {
  const task = p.list.find((t) => t.id === id);
  const d: PilotDelivery = {
    id: uuid(),
    pilot: p.id,
    task: id,
    threadId: p.threadId,
    state: "delivering",
    requestedAt: Date.now(),
  };
  putDelivery(d);
  record(p.threadId, { pilot: p.id, delivery: d.id, task: id, state: "requested", elapsedMs: 0 });
  timers.set(
    d.id,
    setTimeout(() => {
      timers.delete(d.id);
      const now = deliveries.get()[d.id];
      if (now?.state !== "delivering") return;
      putDelivery({ ...now, state: "noAnswer" });
      record(p.threadId, {
        pilot: p.id,
        delivery: d.id,
        task: id,
        state: "noAnswer",
        elapsedMs: Date.now() - d.requestedAt,
      });
      advance(p.developmentId);
    }, DELIVERY_ANSWER_MS),
  );
  const answered = (change: Partial<PilotDelivery>, state: string) => {
    const now = deliveries.get()[d.id];
    const current = activePilot(p.developmentId)?.id === p.id;
    const elapsedMs = Date.now() - d.requestedAt;
    if (!now || now.state !== "delivering" || !current) {
      record(p.threadId, {
        pilot: p.id,
        delivery: d.id,
        task: id,
        state: state === "accepted" ? "lateAccepted" : "lateFailed",
        elapsedMs,
      });
      return;
    }
    clearTimer(d.id);
    putDelivery({ ...now, ...change });
    record(p.threadId, {
      pilot: p.id,
      delivery: d.id,
      task: id,
      state,
      elapsedMs,
      cause: change.cause,
      detail: change.detail,
    });
    advance(p.developmentId);
  };
  deliverThreadPrompt(p.threadId, deliveryText(id, task?.summary ?? "")).then(
    () => answered({ state: "accepted", acceptedAt: Date.now() }, "accepted"),
    (e: unknown) => {
      const held = errorKind(e) === "deliveryHeld";
      const cause = errorData(e).cause;
      answered(
        held
          ? { state: "failed", cause: "held", detail: typeof cause === "string" ? cause : undefined }
          : { state: "failed", cause: "error", detail: errorText(e) },
        "failed",
      );
    },
  );
}

function retake(p: Pilot, id: string): void {
  const run = p.runs.find((r) => r.ordinal === p.tasks[id]?.ordinal) ?? p.runs.find((r) => r.identifier === id);
  if (!run) return failTask(p, id, {});
  retakeDiagnose(run.ordinal)
    .then((d) =>
      retakeStart(
        run.ordinal,
        { kind: "pilot", id: p.developmentId },
        d.form === "new_run" ? p.profile : undefined,
      ).then((started) => recordRetake(id, started, d)),
    )
    .catch(() => failTask(p, id, {}));
}

// The roots the active pilots watch, and keep-awake while any is active; failures are ignored.
let watched = "";
let vigil = false;
function watchAndVigil(): void {
  const active = Object.values(pilots.get()).filter((p) => p.state === "active");
  const roots = [...new Set(active.map((p) => p.root))].sort();
  if (roots.join("\n") !== watched) {
    watched = roots.join("\n");
    pilotWatch(roots).catch(dropped("the watch of the pilots' roots"));
  }
  if (active.length > 0 !== vigil) {
    vigil = active.length > 0;
    vigilPilot(vigil).catch(dropped("the pilots' vigil"));
  }
}

// The open questions, read while some pilot is active; a pilot whose own ones changed steps.
const questionsRead = newestRead();
function readQuestions(): void {
  if (!Object.values(pilots.get()).some((p) => p.state === "active")) return;
  const stands = questionsRead();
  questionsList().then((list) => {
    if (!stands() || !Array.isArray(list)) return;
    for (const p of Object.values(pilots.get())) {
      if (p.state !== "active") continue;
      const questions = pilotQuestions(p, list, answering);
      if (sameQuestions(questions, p.questions)) continue;
      put({ ...p, questions });
      advance(p.developmentId);
    }
  }, dropped("the questions of the pilots could not be read"));
}

function stepAll(): void {
  for (const p of Object.values(pilots.get())) if (p.state === "active") advance(p.developmentId);
}

let following = false;
// The page's subscriptions, once for its whole life.
function follow(): void {
  if (following || typeof window === "undefined") return;
  following = true;
  onRunExit(({ ordinal, code, notIntegrated }) => {
    for (const p of Object.values(pilots.get())) {
      const run = p.runs.find((r) => r.ordinal === ordinal);
      if (!run) continue;
      put({ ...p, runs: p.runs.map((r) => (r.ordinal === ordinal ? { ...r, exitCode: code ?? null } : r)) });
      advance(p.developmentId);
      const now = pilots.get()[p.developmentId];
      const task = now.startedWith.find((id) => now.tasks[id]?.ordinal === ordinal) ?? run.identifier;
      if (notIntegrated && task && now.tasks[task]?.status === "failed")
        put({
          ...now,
          tasks: {
            ...now.tasks,
            [task]: { ...now.tasks[task], cause: "notIntegrated", notIntegrated: asNotIntegrated(notIntegrated) },
          },
        });
    }
  });
  onGovernanceChanged((root) => {
    for (const p of Object.values(pilots.get())) {
      if (p.state !== "active" || (p.root && p.root !== root)) continue;
      threadPendingTasks(p.threadId).then((pieces) => {
        const piece = (Array.isArray(pieces) ? pieces : []).find(
          (x) => (x as { artifact?: unknown }).artifact === p.artifact,
        ) as { tasks?: unknown } | undefined;
        const now = activePilot(p.developmentId);
        if (!piece || !now || now.id !== p.id) return;
        put({ ...now, list: pieceList(piece.tasks) });
        advance(p.developmentId);
      }, dropped("the tasks of a pilot's piece could not be read"));
    }
  });
  onSessionEnded((threadId) => {
    let any = false;
    for (const d of Object.values(deliveries.get())) {
      if (d.threadId !== threadId || d.state !== "accepted") continue;
      putDelivery({ ...d, state: "failed", cause: "sessionEnded" });
      any = true;
    }
    if (any) stepAll();
  });
  onAgentWorking((threadId, on) => {
    if (!Object.values(pilots.get()).some((p) => p.threadId === threadId)) return;
    working.set(threadId, on);
    stepAll();
  });
  retakeRegistry.subscribe(stepAll);
  onQuestionsChanged(readQuestions);
  // A closed or reloaded page ends its pilots: the machine need not stay awake for them.
  window.addEventListener("pagehide", () => {
    if (vigil) vigilPilot(false).catch(dropped("the end of the pilots' vigil"));
  });
}
