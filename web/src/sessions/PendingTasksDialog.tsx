// The pending-list frame of a thread's pieces, in its three dialogs: "Pending Tasks of {name}" (every
// pending task, as a dependency graph and a list; a ready task runs by its class), "Pending
// Development of {name}" (the development tasks, run through the chain) and "Pending Governance of
// {name}" (the governance tasks, ordered to the thread's session).
import { useEffect, useReducer, useRef } from "react";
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
import { gitBranchOf, governanceTaskClose, threadEngine } from "../governance/api";
import { closeBlocked, closeOutcome } from "../governance/close";
import { closingChain, closingChains, refreshGovernance, refreshing } from "../governance/store";
import { openIdentifierChain, useIdentifierChainBlock, useImplementing } from "../engineruns/identifierChain";
import { enginePreferences } from "../engineruns/store";
import { PilotBar, usePilotActive } from "../engineruns/PilotBar";
import { CloseConfirm, CloseOutcomeAlert, DoneOutcomeAlert, MarkDoneConfirm } from "./PendingOutcomes";
import { PendingPiece, type PendingList } from "./PendingPiece";
import {
  chosenTask as chosenOf,
  initialPending,
  markBlocked,
  ownedResources,
  pending,
  refreshBlocked,
  tasksOf,
  threadDevelopment,
} from "./pendingForm";
import { runBlocked } from "./pendingRun";
import "../tasks/pending.css";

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
  const [form, step] = useReducer(pending, initialPending);
  const { pieces, error, chosen, running, runFailure, reading, confirmDone, confirmClose, refreshed, engine } = form;
  // One «mark done» or close chain per thread at a time, whatever dialog started it.
  const marking = useStore(closingChains).has(thread.id);
  const refreshInFlight = useStore(refreshing).has(thread.id);

  // Read again when the governance of one of the listed pieces changes; only the latest read counts.
  const roots = useRef<string[]>([]);
  const readAgain = useRead(
    () => READ[list](thread.id),
    (answer) => {
      const pieces = Array.isArray(answer) ? answer : [];
      roots.current = pieces.map((p) => p.root);
      step({ type: "listed", pieces });
    },
    (e) => step({ type: "listFailed", error: errorText(e) }),
    [thread.id, list],
  );
  useEffect(() => {
    roots.current = [];
    return onGovernanceChanged((root) => roots.current.includes(root) && readAgain());
  }, [thread.id, list, readAgain]);

  // Close is offered only when the thread's engine was resolved; a failed read counts as none.
  useRead(
    () => threadEngine(thread.id),
    (e) => step({ type: "engine", engine: e ?? null }),
    () => step({ type: "engine", engine: null }),
    [thread.id],
  );

  const origins = useStore(originTasks);
  const projects = useStore(projectsState);
  const development = threadDevelopment(thread.developmentId, projects.listed);
  const origin = origins[thread.id];
  const chainBlock = useIdentifierChainBlock();
  const implementing = useImplementing(thread.developmentId);
  const pilotActive = usePilotActive(thread.developmentId);
  const chosenTask = chosenOf(form);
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
    step({ type: "running" });
    try {
      await sendGovernanceOrder(thread.id, chosenTask.id, chosenTask.summary);
      setActiveThread(thread.id);
      showSessionTab(thread.id);
      onClose();
    } catch (e) {
      if (list === "governance") step({ type: "runFailed", error: errorText(e) });
      else showMessage(errorText(e));
    } finally {
      step({ type: "ran" });
    }
  };

  const markBlock = markBlocked(marking, chosenTask);
  const markDone = async () => {
    if (!chosenTask) return;
    const task = chosenTask.id;
    const chain = closingChain(thread.id, () => governanceTaskDone(thread.id, task));
    if (!chain) return;
    step({ type: "doneOutcome", outcome: null });
    try {
      const value = await chain;
      step({ type: "doneOutcome", outcome: { ...markDoneText(task, { ok: true, value }), failed: false } });
    } catch (error) {
      step({ type: "doneOutcome", outcome: { ...markDoneText(task, { ok: false, error }), failed: true } });
    }
  };

  const refreshBlock = refreshBlocked(form, refreshInFlight);
  const refresh = () => {
    const flight = refreshGovernance(thread.id);
    if (!flight) return;
    step({ type: "refreshed", refreshed: null });
    flight.then(
      (r) => {
        step({
          type: "refreshed",
          refreshed: {
            ok: true,
            text: text(r.changed ? "pendingDevelopment.refreshedChanged" : "pendingDevelopment.refreshedUpToDate"),
          },
        });
        if (r.changed) readAgain();
      },
      (e: unknown) => step({ type: "refreshed", refreshed: { ok: false, text: errorText(e) } }),
    );
  };

  const chosenPiece = chosen && pieces ? pieces[chosen.piece] : null;
  // The governance list holds governance tasks only, though its answer names no class.
  const closeTask = chosenTask && list === "governance" ? { ...chosenTask, kind: "governance" } : chosenTask;
  const closeBlock = closeBlocked({ inFlight: marking, task: closeTask, engine }, say);
  const askClose = async () => {
    if (!chosenTask || closeBlock) return;
    const owned = ownedResources(chosenPiece, chosenTask.id);
    const branch = chosenPiece ? await gitBranchOf(chosenPiece.root).catch(() => null) : null;
    step({ type: "confirmClose", confirm: { branch, owned } });
  };
  const close = async () => {
    if (!chosenTask) return;
    const task = chosenTask.id;
    step({ type: "confirmClose", confirm: null });
    const chain = closingChain(thread.id, () => governanceTaskClose(thread.id, task));
    if (!chain) return;
    step({ type: "closeResult", outcome: null });
    try {
      const value = await chain;
      step({ type: "closeResult", outcome: closeOutcome(task, { ok: true, value }, say) });
    } catch (error) {
      step({ type: "closeResult", outcome: closeOutcome(task, { ok: false, error }, say) });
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
              onChoose={(chosen) => step({ type: "choose", chosen })}
              implementing={implementing}
              delivered={delivered}
              onRead={(reading) => step({ type: "read", reading })}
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
            development && (
              <Button onClick={() => step({ type: "creatingOrigin", open: true })}>{text("originTask.create")}</Button>
            )}
          <Button disabled={!!markBlock} busy={marking} onClick={() => step({ type: "confirmDone", open: true })}>
            {markBlock ? text("markDone.blocked", { reason: markBlock }) : text("markDone.action")}
          </Button>
          {list !== "development" && (
            <Button disabled={!!closeBlock} onClick={() => void askClose()}>
              {closeBlock ? text("close.blocked", { reason: closeBlock }) : text("close.action")}
            </Button>
          )}
          <Button disabled={!!refreshBlock} busy={refreshInFlight} onClick={refresh}>
            {refreshBlock
              ? text("pendingDevelopment.refreshBlocked", { reason: refreshBlock })
              : text("pendingDevelopment.refresh")}
          </Button>
        </div>
        {refreshed && (
          <Alert tone={refreshed.ok ? "info" : "error"} selectable>
            {refreshed.text}
          </Alert>
        )}
        {form.closeResult && <CloseOutcomeAlert outcome={form.closeResult} />}
        {form.doneOutcome && <DoneOutcomeAlert outcome={form.doneOutcome} />}
      </div>
      {confirmDone && chosenTask && (
        <MarkDoneConfirm
          task={chosenTask.id}
          onCancel={() => step({ type: "confirmDone", open: false })}
          onConfirm={() => {
            step({ type: "confirmDone", open: false });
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
          onCancel={() => step({ type: "confirmClose", confirm: null })}
          onConfirm={() => void close()}
        />
      )}
      {form.creatingOrigin && development && (
        <TaskEditor
          task={null}
          initialTitle={originTitle(development.name)}
          project={development.project}
          onClose={() => step({ type: "creatingOrigin", open: false })}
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
          onClose={() => step({ type: "read", reading: null })}
        />
      )}
    </Dialog>
  );
}
