// The pending-list frame of a thread's pieces, in its three dialogs: "Pending Tasks of {name}" (every
// pending task, as a dependency graph and a list; a ready task runs by its class), "Pending
// Development of {name}" (the development tasks, run through the chain) and "Pending Governance of
// {name}" (the governance tasks, ordered to the thread's session).
import { useEffect, useReducer, useRef } from "react";
import { Dialog } from "../components";
import { orAbsent } from "../floor/drops";
import { useRead } from "../floor/useLoad";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { lastGovernanceOrder } from "./delivery";
import { sessionMarks } from "./marks";
import { useStore } from "../state";
import type { ThreadRecord } from "../threads/rail";
import {
  onGovernanceChanged,
  threadPendingDevelopment,
  threadPendingGovernance,
  threadPendingTasks,
  type PendingArtifact,
} from "../tasks/api";
import { originTasks } from "../tasks/origin";
import { projectsState } from "../projects/store";
import { gitBranchOf, threadEngine } from "../governance/api";
import { closeBlocked } from "../governance/close";
import { closingChains, refreshing } from "../governance/store";
import { useIdentifierChainBlock, useImplementing } from "../runs/identifierChain";
import { enginePreferences } from "../runs/store";
import { usePilotActive } from "../runs/PilotBar";
import type { PendingList } from "./PendingPiece";
import {
  chosenTask as chosenOf,
  initialPending,
  markBlocked,
  ownedResources,
  pending,
  refreshBlocked,
  threadDevelopment,
} from "./pendingForm";
import { closeTask as closeGovernanceTask, markTaskDone, refreshLists, runTask, say } from "./pendingActions";
import { runBlocked } from "./pendingRun";
import {
  PendingActions,
  PendingConfirms,
  PendingOutcomeAlerts,
  PendingPieces,
  PendingSideDialogs,
} from "./PendingViews";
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
  const { pieces, error, chosen, running, runFailure, reading, confirmDone, confirmClose, engine } = form;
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
  const run = () => {
    if (!chosenTask || blocked || running) return;
    void runTask({ threadId: thread.id, list, task: chosenTask, origin, onClose, step });
  };

  const markBlock = markBlocked(marking, chosenTask);
  const markDone = () => chosenTask && void markTaskDone(thread.id, chosenTask.id, step);

  const refreshBlock = refreshBlocked(form, refreshInFlight);
  const refresh = () => refreshLists(thread.id, step, readAgain);

  const chosenPiece = chosen && pieces ? pieces[chosen.piece] : null;
  // The governance list holds governance tasks only, though its answer names no class.
  const closeTask = chosenTask && list === "governance" ? { ...chosenTask, kind: "governance" } : chosenTask;
  const closeBlock = closeBlocked({ inFlight: marking, task: closeTask, engine }, say);
  const askClose = async () => {
    if (!chosenTask || closeBlock) return;
    const owned = ownedResources(chosenPiece, chosenTask.id);
    const branch = chosenPiece ? await gitBranchOf(chosenPiece.root).catch(orAbsent(null)) : null;
    step({ type: "confirmClose", confirm: { branch, owned } });
  };
  const close = () => {
    if (!chosenTask) return;
    step({ type: "confirmClose", confirm: null });
    void closeGovernanceTask(thread.id, chosenTask.id, step);
  };

  return (
    <Dialog
      title={text(TITLE[list], { name: thread.name })}
      onClose={() => !confirmDone && !confirmClose && onClose()}
      resizable
    >
      <div className="pending-body">
        <PendingPieces
          error={error}
          readingText={text(`${ns}.reading`)}
          pieces={pieces}
          list={list}
          thread={thread}
          origin={origin}
          chosen={chosen}
          implementing={implementing}
          delivered={delivered}
          step={step}
        />
        <PendingActions
          runFailure={runFailure}
          list={list}
          running={running}
          blocked={blocked}
          offerOrigin={development !== null}
          marking={marking}
          markBlock={markBlock}
          closeBlock={closeBlock}
          refreshBlock={refreshBlock}
          refreshInFlight={refreshInFlight}
          onRun={run}
          onAskClose={() => void askClose()}
          onRefresh={refresh}
          step={step}
        />
        <PendingOutcomeAlerts form={form} />
      </div>
      {chosenTask && (
        <PendingConfirms
          form={form}
          task={chosenTask.id}
          thread={thread}
          sessionAlive={!!marks.live[thread.id]}
          onMarkDone={markDone}
          onClose={close}
          step={step}
        />
      )}
      <PendingSideDialogs
        threadId={thread.id}
        development={form.creatingOrigin ? development : null}
        reading={reading}
        step={step}
      />
    </Dialog>
  );
}
