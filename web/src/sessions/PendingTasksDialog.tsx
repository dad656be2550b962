// The pending-list frame of a thread's pieces, in its three dialogs: "Pending Tasks of {name}" (every
// pending task, as a dependency graph and a list; a ready task runs by its class), "Pending
// Development of {name}" (the development tasks, run through the chain) and "Pending Governance of
// {name}" (the governance tasks, ordered to the thread's session).
import { useEffect, useRef, useState } from "react";
import { Alert, Button, Dialog, Empty } from "../components";
import { useRead } from "../floor/useLoad";
import { showMessage } from "../floor/notifications";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { lastGovernanceOrder, sendGovernanceOrder } from "./delivery";
import { sessionMarks } from "./marks";
import { showSessionTab } from "../floor/stageTabs";
import { useStore } from "../state";
import type { ThreadRecord } from "../threads/rail";
import { setActiveThread } from "../threads/store";
import {
  governanceTaskDone,
  onGovernanceChanged,
  taskAdd,
  taskRealized,
  tasksLoad,
  taskState,
  threadPendingDevelopment,
  threadPendingGovernance,
  threadPendingTasks,
  type PendingArtifact,
} from "../tasks/api";
import { originTasks } from "../tasks/origin";
import { createOriginTask, originTitle } from "../tasks/originCreate";
import { TaskEditor } from "../tasks/TaskEditor";
import { projectsState } from "../projects/store";
import { TaskDocument } from "../tasks/TaskDocument";
import { markDoneText } from "../tasks/markDone";
import type { PendingTask } from "../tasks/pendingGraph";
import { gitBranchOf, governanceTaskClose, threadEngine, type ThreadEngine } from "../governance/api";
import { closeBlocked, closeOutcome, type CloseOutcome } from "../governance/close";
import { closingChain, closingChains, refreshGovernance, refreshing } from "../governance/store";
import { openIdentifierChain, useIdentifierChainBlock, useImplementing } from "../runs/identifierChain";
import { enginePreferences } from "../runs/store";
import { PilotBar, usePilotActive } from "../runs/PilotBar";
import {
  CloseConfirm,
  CloseOutcomeAlert,
  DoneOutcomeAlert,
  MarkDoneConfirm,
  type DoneOutcome,
} from "./PendingOutcomes";
import { PendingPiece, type PendingList } from "./PendingPiece";
import { runBlocked } from "./pendingRun";
import "../tasks/pending.css";

function asTask(raw: unknown): PendingTask {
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

const READ: Record<PendingList, (threadId: string) => Promise<PendingArtifact[]>> = {
  tasks: threadPendingTasks,
  development: threadPendingDevelopment,
  governance: threadPendingGovernance,
};
const TITLE: Record<PendingList, string> = {
  tasks: "pendingTasks.title",
  development: "pendingDevelopment.title",
  governance: "pendingGovernance.title",
};

const RUN: Record<PendingList, string> = {
  tasks: "pendingTasks.run",
  development: "pendingDevelopment.run",
  governance: "pendingGovernance.run",
};
const RUN_BLOCKED: Record<PendingList, string> = {
  tasks: "pendingTasks.runBlocked",
  development: "pendingDevelopment.runBlocked",
  governance: "pendingGovernance.runBlocked",
};

const say = (key: string, params?: Record<string, string | number>) => text(key, params);

export function PendingTasksDialog({
  thread,
  list = "tasks",
  onClose,
}: {
  thread: ThreadRecord;
  list?: PendingList;
  onClose: () => void;
}) {
  const marks = useStore(sessionMarks);
  const prefs = useStore(enginePreferences);
  const [runFailure, setRunFailure] = useState<string | null>(null);
  const [pieces, setPieces] = useState<PendingArtifact[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [chosen, setChosen] = useState<{ piece: number; id: string } | null>(null);
  const [running, setRunning] = useState(false);
  const [reading, setReading] = useState<{ root: string; path: string; summary: string } | null>(null);
  const [confirmDone, setConfirmDone] = useState(false);
  // One «mark done» or close chain per thread at a time, whatever dialog started it.
  const marking = useStore(closingChains).has(thread.id);
  const refreshInFlight = useStore(refreshing).has(thread.id);
  const [refreshed, setRefreshed] = useState<{ ok: boolean; text: string } | null>(null);
  const [engine, setEngine] = useState<ThreadEngine | null | undefined>(undefined);
  const [confirmClose, setConfirmClose] = useState<{ branch: string | null; owned: string[] } | null>(null);
  const [closeResult, setCloseResult] = useState<CloseOutcome | null>(null);
  const [doneOutcome, setDoneOutcome] = useState<DoneOutcome | null>(null);

  // Read again when the governance of one of the listed pieces changes; only the latest read counts.
  const roots = useRef<string[]>([]);
  const readAgain = useRead(
    () => READ[list](thread.id),
    (answer) => {
      const pieces = Array.isArray(answer) ? answer : [];
      roots.current = pieces.map((p) => p.root);
      setPieces(pieces);
      setError(null);
    },
    (e) => setError(errorText(e)),
    [thread.id, list],
  );
  useEffect(() => {
    roots.current = [];
    return onGovernanceChanged((root) => roots.current.includes(root) && readAgain());
  }, [thread.id, list, readAgain]);

  // Close is offered only when the thread's engine was resolved; a failed read counts as none.
  useRead(
    () => threadEngine(thread.id),
    (e) => setEngine(e ?? null),
    () => setEngine(null),
    [thread.id],
  );

  const origins = useStore(originTasks);
  const projects = useStore(projectsState);
  const [creatingOrigin, setCreatingOrigin] = useState(false);
  // The thread's development and its project folder, when the window knows them.
  const development = (() => {
    if (!thread.developmentId) return null;
    for (const p of projects.listed) {
      const d = (p.developments ?? []).find((x) => x.id === thread.developmentId);
      if (d && p.root) return { id: d.id, name: d.name, project: p.root };
    }
    return null;
  })();
  const origin = origins[thread.id];
  const chainBlock = useIdentifierChainBlock();
  const implementing = useImplementing(thread.developmentId);
  const pilotActive = usePilotActive(thread.developmentId);
  const tasksOf = (p: PendingArtifact) => (p.tasks ?? []).map(asTask);
  const chosenTask = chosen && pieces ? (tasksOf(pieces[chosen.piece]).find((t) => t.id === chosen.id) ?? null) : null;
  const blocked = runBlocked({
    list,
    task: chosenTask,
    originTask: origin,
    threadId: thread.id,
    marks,
    prefs,
    running,
    pilotActive,
    chainBlock,
  });

  const delivered = lastGovernanceOrder.get(thread.id);
  // The frame's own texts: the development namespace serves both governance-side lists.
  const ns = list === "tasks" ? "pendingTasks" : "pendingDevelopment";
  const kindOf = (t: PendingTask) => (list === "tasks" ? t.kind : list);
  const run = async () => {
    if (!chosenTask || blocked || running) return;
    // A development task runs as the chain of the development's origin task for its identifier.
    if (kindOf(chosenTask) === "development" && origin !== undefined) {
      onClose();
      openIdentifierChain(origin, chosenTask.id);
      return;
    }
    setRunning(true);
    setRunFailure(null);
    try {
      await sendGovernanceOrder(thread.id, chosenTask.id, chosenTask.summary);
      setActiveThread(thread.id);
      showSessionTab(thread.id);
      onClose();
    } catch (e) {
      if (list === "governance") setRunFailure(errorText(e));
      else showMessage(errorText(e));
    } finally {
      setRunning(false);
    }
  };

  const markBlocked = marking ? text("markDone.whyInFlight") : !chosenTask ? text("markDone.whyNothingChosen") : null;
  const markDone = async () => {
    if (!chosenTask) return;
    const task = chosenTask.id;
    const chain = closingChain(thread.id, () => governanceTaskDone(thread.id, task));
    if (!chain) return;
    setDoneOutcome(null);
    try {
      const value = await chain;
      setDoneOutcome({ ...markDoneText(task, { ok: true, value }), failed: false });
    } catch (error) {
      setDoneOutcome({ ...markDoneText(task, { ok: false, error }), failed: true });
    }
  };

  const listReading = pieces === null && error === null;
  const refreshBlocked = listReading
    ? text("pendingDevelopment.whyReading")
    : refreshInFlight
      ? text("pendingDevelopment.whyRefreshing")
      : null;
  const refresh = () => {
    const flight = refreshGovernance(thread.id);
    if (!flight) return;
    setRefreshed(null);
    flight.then(
      (r) => {
        setRefreshed({
          ok: true,
          text: text(r.changed ? "pendingDevelopment.refreshedChanged" : "pendingDevelopment.refreshedUpToDate"),
        });
        if (r.changed) readAgain();
      },
      (e: unknown) => setRefreshed({ ok: false, text: errorText(e) }),
    );
  };

  const chosenPiece = chosen && pieces ? pieces[chosen.piece] : null;
  // The governance list holds governance tasks only, though its answer names no class.
  const closeTask = chosenTask && list === "governance" ? { ...chosenTask, kind: "governance" } : chosenTask;
  const closeBlock = closeBlocked({ inFlight: marking, task: closeTask, engine }, say);
  const askClose = async () => {
    if (!chosenTask || closeBlock) return;
    const raw = (chosenPiece?.tasks ?? []).find((t) => (t as { id?: unknown }).id === chosenTask.id) as
      { ownsResources?: unknown } | undefined;
    const owned = Array.isArray(raw?.ownsResources)
      ? raw.ownsResources.filter((x): x is string => typeof x === "string")
      : [];
    const branch = chosenPiece ? await gitBranchOf(chosenPiece.root).catch(() => null) : null;
    setConfirmClose({ branch, owned });
  };
  const close = async () => {
    if (!chosenTask) return;
    const task = chosenTask.id;
    setConfirmClose(null);
    const chain = closingChain(thread.id, () => governanceTaskClose(thread.id, task));
    if (!chain) return;
    setCloseResult(null);
    try {
      const value = await chain;
      setCloseResult(closeOutcome(task, { ok: true, value }, say));
    } catch (error) {
      setCloseResult(closeOutcome(task, { ok: false, error }, say));
    }
  };

  const off = pieces?.find((p) => p.offBranch)?.offBranch;
  return (
    <Dialog
      title={text(TITLE[list], { name: thread.name })}
      onClose={() => !confirmDone && !confirmClose && onClose()}
      resizable
    >
      <div className="pending-body">
        {error && (
          <Alert tone="error" selectable>
            {error}
          </Alert>
        )}
        {!pieces && !error && <Empty>{text(`${ns}.reading`)}</Empty>}
        {!pieces && !error && <PilotBar threadId={thread.id} developmentId={thread.developmentId} piece={null} />}
        {off && (
          <Alert tone="warning">{text("pendingTasks.offBranch", { actual: off.actual, expected: off.expected })}</Alert>
        )}
        {pieces?.map((p, pi) => {
          return (
            <PendingPiece
              key={`${p.root}:${p.artifact}`}
              piece={p}
              index={pi}
              list={list}
              tasks={tasksOf(p)}
              thread={thread}
              originTask={origin}
              chosen={chosen}
              onChoose={setChosen}
              implementing={implementing}
              delivered={delivered}
              onRead={setReading}
            />
          );
        })}
        {runFailure && (
          <Alert tone="error" selectable>
            {runFailure}
          </Alert>
        )}
        <div className="pending-actions">
          <Button variant="primary" disabled={!!blocked || running} busy={running} onClick={() => void run()}>
            {blocked ? text(RUN_BLOCKED[list], { reason: blocked }) : text(RUN[list])}
          </Button>
          {(blocked === text("pendingTasks.whyNotBorn") || blocked === text("pendingDevelopment.whyNoOriginTask")) &&
            development && <Button onClick={() => setCreatingOrigin(true)}>{text("originTask.create")}</Button>}
          <Button disabled={!!markBlocked} busy={marking} onClick={() => setConfirmDone(true)}>
            {markBlocked ? text("markDone.blocked", { reason: markBlocked }) : text("markDone.action")}
          </Button>
          {list !== "development" && (
            <Button disabled={!!closeBlock} onClick={() => void askClose()}>
              {closeBlock ? text("close.blocked", { reason: closeBlock }) : text("close.action")}
            </Button>
          )}
          <Button disabled={!!refreshBlocked} busy={refreshInFlight} onClick={refresh}>
            {refreshBlocked
              ? text("pendingDevelopment.refreshBlocked", { reason: refreshBlocked })
              : text("pendingDevelopment.refresh")}
          </Button>
        </div>
        {refreshed && (
          <Alert tone={refreshed.ok ? "info" : "error"} selectable>
            {refreshed.text}
          </Alert>
        )}
        {closeResult && <CloseOutcomeAlert outcome={closeResult} />}
        {doneOutcome && <DoneOutcomeAlert outcome={doneOutcome} />}
      </div>
      {confirmDone && chosenTask && (
        <MarkDoneConfirm
          task={chosenTask.id}
          onCancel={() => setConfirmDone(false)}
          onConfirm={() => {
            setConfirmDone(false);
            void markDone();
          }}
        />
      )}
      {confirmClose && chosenTask && (
        <CloseConfirm
          task={chosenTask.id}
          thread={thread}
          engine={engine}
          owned={confirmClose.owned}
          branch={confirmClose.branch}
          sessionAlive={!!marks.live[thread.id]}
          onCancel={() => setConfirmClose(null)}
          onConfirm={() => void close()}
        />
      )}
      {creatingOrigin && development && (
        <TaskEditor
          task={null}
          initialTitle={originTitle(development.name)}
          project={development.project}
          onClose={() => setCreatingOrigin(false)}
          onSave={(draft) =>
            createOriginTask(
              { load: tasksLoad, add: taskAdd, plan: (id) => taskState(id, "planned"), realize: taskRealized },
              development,
              { text: draft.text, description: draft.description, priority: draft.priority },
            )
          }
        />
      )}
      {reading && (
        <TaskDocument
          threadId={thread.id}
          root={reading.root}
          path={reading.path}
          summary={reading.summary}
          onClose={() => setReading(null)}
        />
      )}
    </Dialog>
  );
}
