// The pending lists' pieces, their action row (run, a new origin task, mark done, close, refresh, each saying why
// it is disabled) and the dialogs opened over the list: a new origin task and a task's document.
import { Alert, Button, Empty } from "../components";
import { PilotBar } from "../runs/PilotBar";
import type { PendingArtifact } from "../tasks/api";
import type { ThreadRecord } from "../threads/rail";
import { CloseConfirm, CloseOutcomeAlert, DoneOutcomeAlert, MarkDoneConfirm } from "./PendingOutcomes";
import { text } from "../i18n";
import { taskAdd, taskRealized, tasksLoad, taskState } from "../tasks/api";
import { createOriginTask, originTitle } from "../tasks/originCreate";
import { TaskDocument } from "../tasks/TaskDocument";
import { TaskEditor } from "../tasks/TaskEditor";
import { tasksOf, type PendingState, type PendingStep, type Reading } from "./pendingForm";
import { PendingPiece, type PendingList } from "./PendingPiece";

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

export function PendingActions({
  runFailure,
  list,
  running,
  blocked,
  offerOrigin,
  marking,
  markBlock,
  closeBlock,
  refreshBlock,
  refreshInFlight,
  onRun,
  onAskClose,
  onRefresh,
  step,
}: {
  // Why the last run failed, shown above the row.
  runFailure: string | null;
  list: PendingList;
  running: boolean;
  // Why each action is disabled, or null.
  blocked: string | null;
  // The thread's development is known, so its missing origin task can be created.
  offerOrigin: boolean;
  marking: boolean;
  markBlock: string | null;
  closeBlock: string | null;
  refreshBlock: string | null;
  refreshInFlight: boolean;
  onRun: () => void;
  onAskClose: () => void;
  onRefresh: () => void;
  step: (step: PendingStep) => void;
}) {
  return (
    <>
      {runFailure && (
        <Alert tone="error" selectable>
          {runFailure}
        </Alert>
      )}
      <div className="pending-actions">
        <Button variant="primary" disabled={!!blocked || running} busy={running} onClick={onRun}>
          {blocked ? text(RUN_BLOCKED[list], { reason: blocked }) : text(RUN[list])}
        </Button>
        {(blocked === text("pendingTasks.whyNotBorn") || blocked === text("pendingDevelopment.whyNoOriginTask")) &&
          offerOrigin && (
            <Button onClick={() => step({ type: "creatingOrigin", open: true })}>{text("originTask.create")}</Button>
          )}
        <Button disabled={!!markBlock} busy={marking} onClick={() => step({ type: "confirmDone", open: true })}>
          {markBlock ? text("markDone.blocked", { reason: markBlock }) : text("markDone.action")}
        </Button>
        {list !== "development" && (
          <Button disabled={!!closeBlock} onClick={onAskClose}>
            {closeBlock ? text("close.blocked", { reason: closeBlock }) : text("close.action")}
          </Button>
        )}
        <Button disabled={!!refreshBlock} busy={refreshInFlight} onClick={onRefresh}>
          {refreshBlock
            ? text("pendingDevelopment.refreshBlocked", { reason: refreshBlock })
            : text("pendingDevelopment.refresh")}
        </Button>
      </div>
    </>
  );
}

export function PendingSideDialogs({
  threadId,
  development,
  reading,
  step,
}: {
  threadId: string;
  // The development whose origin task is being created.
  development: { id: string; name: string; project: string } | null;
  reading: Reading | null;
  step: (step: PendingStep) => void;
}) {
  return (
    <>
      {development && (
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
          threadId={threadId}
          root={reading.root}
          path={reading.path}
          summary={reading.summary}
          onClose={() => step({ type: "read", reading: null })}
        />
      )}
    </>
  );
}

// The list as read: its failure, or that it is being read, a warning when a piece is off its
// branch, and each piece with its tasks.
export function PendingPieces({
  error,
  readingText,
  pieces,
  list,
  thread,
  origin,
  chosen,
  implementing,
  delivered,
  step,
}: {
  error: string | null;
  readingText: string;
  pieces: PendingArtifact[] | null;
  list: PendingList;
  thread: ThreadRecord;
  origin: Parameters<typeof PendingPiece>[0]["originTask"];
  chosen: PendingState["chosen"];
  implementing: Parameters<typeof PendingPiece>[0]["implementing"];
  delivered: Parameters<typeof PendingPiece>[0]["delivered"];
  step: (step: PendingStep) => void;
}) {
  const off = pieces?.find((p) => p.offBranch)?.offBranch;
  return (
    <>
      {error && (
        <Alert tone="error" selectable>
          {error}
        </Alert>
      )}
      {!pieces && !error && <Empty>{readingText}</Empty>}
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
            onChoose={(next) => step({ type: "choose", chosen: next })}
            implementing={implementing}
            delivered={delivered}
            onRead={(reading) => step({ type: "read", reading })}
          />
        );
      })}
    </>
  );
}

// What the last refresh, close and mark done left.
export function PendingOutcomeAlerts({ form }: { form: PendingState }) {
  return (
    <>
      {form.refreshed && (
        <Alert tone={form.refreshed.ok ? "info" : "error"} selectable>
          {form.refreshed.text}
        </Alert>
      )}
      {form.closeResult && <CloseOutcomeAlert outcome={form.closeResult} />}
      {form.doneOutcome && <DoneOutcomeAlert outcome={form.doneOutcome} />}
    </>
  );
}

// The questions before marking the chosen task done and before closing it.
export function PendingConfirms({
  form,
  task,
  thread,
  sessionAlive,
  onMarkDone,
  onClose,
  step,
}: {
  form: PendingState;
  task: string;
  thread: ThreadRecord;
  sessionAlive: boolean;
  onMarkDone: () => void;
  onClose: () => void;
  step: (step: PendingStep) => void;
}) {
  return (
    <>
      {form.confirmDone && (
        <MarkDoneConfirm
          task={task}
          onCancel={() => step({ type: "confirmDone", open: false })}
          onConfirm={() => {
            step({ type: "confirmDone", open: false });
            onMarkDone();
          }}
        />
      )}
      {form.confirmClose && (
        <CloseConfirm
          task={task}
          thread={thread}
          engine={form.engine}
          owned={form.confirmClose.owned}
          branch={form.confirmClose.branch}
          sessionAlive={sessionAlive}
          onCancel={() => step({ type: "confirmClose", confirm: null })}
          onConfirm={onClose}
        />
      )}
    </>
  );
}
