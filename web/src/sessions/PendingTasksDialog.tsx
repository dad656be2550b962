// The pending-list frame of a thread's pieces, in its three dialogs: "Pending Tasks of {name}" (every
// pending task, as a dependency graph and a list; a ready task runs by its class), "Pending
// Development of {name}" (the development tasks, run through the chain) and "Pending Governance of
// {name}" (the governance tasks, ordered to the thread's session).
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Alert, Button, Confirm, Dialog, Empty } from "../components";
import { useRead } from "../floor/useLoad";
import { showMessage } from "../floor/notifications";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { lastGovernanceOrder, sendGovernanceOrder } from "./delivery";
import { promptBlocked, sessionMarks } from "./marks";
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
import { cutSummary, isPattern, kindLabel, layoutPiece, type PendingTask } from "../tasks/pendingGraph";
import { gitBranchOf, governanceTaskClose, threadEngine, type ThreadEngine } from "../governance/api";
import { closeBlocked, closeOutcome, closeSteps, type CloseOutcome } from "../governance/close";
import { closingChain, closingChains, refreshGovernance, refreshing } from "../governance/store";
import { openIdentifierChain, useIdentifierChainBlock, useImplementing } from "../engineruns/identifierChain";
import { exeBlock } from "../engineruns/entries";
import { enginePreferences } from "../engineruns/store";
import { PilotBar, PilotNote, usePilotActive } from "../engineruns/PilotBar";
import { openRetake, useTaskRetake } from "../engineruns/taskRetake";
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

export type PendingList = "tasks" | "development" | "governance";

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
const LIST_LABEL: Record<PendingList, string> = {
  tasks: "pendingTasks.listLabel",
  development: "pendingDevelopment.listLabel",
  governance: "pendingGovernance.listLabel",
};

function emptyText(p: PendingArtifact, list: PendingList): string {
  const artifact = { artifact: p.artifact };
  if (list === "tasks") {
    if (p.empty === "nothing-pending") return text("pendingTasks.emptyNothingPending", artifact);
    if (p.empty === "no-such-artifact") return text("pendingTasks.emptyNoArtifact", artifact);
    if (p.empty === "nothing-matched") return text("pendingTasks.emptyNothingMatched", artifact);
    return text("pendingTasks.emptyUnknown", { ...artifact, reason: p.empty ?? "" });
  }
  if (p.empty === "nothing-pending") return text("pendingDevelopment.emptyNothingPending", artifact);
  if (p.empty === "no-such-artifact") return text("pendingDevelopment.emptyNoSuchArtifact", artifact);
  if (p.empty === "nothing-matched")
    return text(
      list === "governance" ? "pendingGovernance.emptyNothingMatched" : "pendingDevelopment.emptyNothingMatched",
      artifact,
    );
  return text("pendingDevelopment.emptyUnknown", { ...artifact, reason: p.empty ?? "" });
}

function Graph({
  artifact,
  tasks,
  chosen,
  implementing,
}: {
  artifact: string;
  tasks: PendingTask[];
  chosen: string | null;
  implementing: ReadonlySet<string>;
}) {
  const g = layoutPiece(tasks, implementing);
  const summary =
    tasks.length === 0
      ? text("pendingTasks.graphEmpty")
      : tasks
          .map((t) =>
            text(implementing.has(t.id) ? "pendingTasks.graphNodeImplementing" : "pendingTasks.graphNode", {
              id: t.id,
              status: t.status,
            }),
          )
          .join("; ");
  return (
    <svg
      className="pending-graph"
      width={g.width}
      height={g.height}
      role="img"
      aria-label={text("pendingTasks.graphLabel", { artifact, summary })}
    >
      <defs>
        <marker id="pending-arrow" viewBox="0 0 8 8" refX="8" refY="4" markerWidth="8" markerHeight="8" orient="auto">
          <path d="M0,0 L8,4 L0,8 z" />
        </marker>
      </defs>
      {g.edges.map((e) => (
        <path key={`${e.from}>${e.to}`} className="pending-edge" d={e.path} markerEnd="url(#pending-arrow)" />
      ))}
      {g.nodes.map((n) => {
        const cls = [
          "task-node",
          n.task.ready ? "ready" : "waiting",
          n.task.kind === "development" ? "is-development" : n.task.kind === "governance" ? "is-governance" : "",
          n.task.id === chosen ? "chosen" : "",
          implementing.has(n.task.id) ? "implementing" : "",
          !n.task.pending ? "done" : "",
        ]
          .filter(Boolean)
          .join(" ");
        return (
          <g key={n.task.id} className={cls} transform={`translate(${n.x},${n.y})`}>
            <title>{`${n.task.id} — ${n.task.summary}`}</title>
            <rect width={g.nodeWidth} height={g.nodeHeight} rx="6" />
            <circle cx="16" cy="26" r="4" />
            <text x="28" y="30" className="pending-node-id">
              {n.task.id}
            </text>
            <text x="16" y="50">
              {cutSummary(n.task.summary, g.nodeWidth)}
            </text>
            <text x="16" y="70" className="pending-node-kind">
              {kindLabel(n.task.kind)}
            </text>
            {!n.task.pending && (
              <text x={g.nodeWidth - 16} y="70" textAnchor="end">
                {n.task.status}
              </text>
            )}
            {implementing.has(n.task.id) && (
              <>
                <text x={g.nodeWidth - 16} y="30" textAnchor="end" className="pending-node-implementing">
                  {text("pendingTasks.implementing")}
                </text>
                <rect
                  className="pending-node-running"
                  x="16"
                  y={g.nodeHeight - 10}
                  width={g.nodeWidth - 32}
                  height="3"
                />
              </>
            )}
          </g>
        );
      })}
    </svg>
  );
}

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

// "Resume…" on a task whose latest ended engine run can be diagnosed.
function TaskRetake({ identifier }: { identifier: string }) {
  const diagnosis = useTaskRetake(identifier);
  if (!diagnosis) return null;
  return (
    <Button
      size="sm"
      aria-label={text("retake.resumeOf", { ordinal: diagnosis.ordinal, task: diagnosis.task })}
      onClick={(e) => {
        e.stopPropagation();
        openRetake(diagnosis);
      }}
    >
      {text("retake.resume")}
    </Button>
  );
}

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
  const [doneOutcome, setDoneOutcome] = useState<{
    lead: string;
    detail?: string;
    left?: string;
    failed: boolean;
  } | null>(null);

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
  const developmentBlocked = (): string | null => {
    if (origin === undefined) return text("pendingDevelopment.whyNoOriginTask");
    const exe = exeBlock(prefs);
    if (exe) return exe;
    if (!chosenTask) return text("pendingDevelopment.whyNothingChosen");
    if (!chosenTask.ready)
      return chosenTask.blockedBy.length > 0
        ? text("pendingDevelopment.whyWaiting", { task: chosenTask.id, tasks: chosenTask.blockedBy.join(", ") })
        : text("pendingDevelopment.whyNotReady", { task: chosenTask.id });
    return chainBlock(origin, chosenTask.id, true);
  };
  const governanceBlocked = (): string | null => {
    const session = promptBlocked(thread.id, marks);
    if (session) return session;
    if (running) return text("pendingGovernance.whyDelivering");
    if (!chosenTask) return text("pendingDevelopment.whyNothingChosen");
    if (!chosenTask.ready)
      return chosenTask.blockedBy.length > 0
        ? text("pendingDevelopment.whyWaiting", { task: chosenTask.id, tasks: chosenTask.blockedBy.join(", ") })
        : text("pendingDevelopment.whyNotReady", { task: chosenTask.id });
    return null;
  };
  const blocked = (() => {
    if (list === "development") return developmentBlocked();
    if (list === "governance") return governanceBlocked();
    if (pilotActive) return text("pilot.runBlocked");
    if (!chosenTask) return text("pendingTasks.whyNothingChosen");
    if (!chosenTask.kind) return text("pendingTasks.whyNoKind", { task: chosenTask.id });
    if (!chosenTask.ready)
      return chosenTask.blockedBy.length > 0
        ? text("pendingTasks.waitsOn", { tasks: chosenTask.blockedBy.join(", ") })
        : text("pendingTasks.notReady");
    if (chosenTask.kind === "development")
      return origin === undefined ? text("pendingTasks.whyNotBorn") : chainBlock(origin, chosenTask.id, true);
    if (chosenTask.kind === "governance") return promptBlocked(thread.id, marks);
    return text("pendingTasks.whyUnknownKind", { task: chosenTask.id, kind: chosenTask.kind });
  })();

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

  // Pending Tasks chooses among the ready tasks; the other two let any task be chosen and say why it
  // cannot run.
  const selectable = (t: PendingTask) => (list === "tasks" ? t.ready : t.pending);
  const onListKey = (e: KeyboardEvent, piece: number, tasks: PendingTask[]) => {
    const choosable = tasks.filter(selectable);
    if (choosable.length === 0) return;
    const at = choosable.findIndex((t) => chosen?.piece === piece && t.id === chosen.id);
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const step = e.key === "ArrowDown" ? 1 : choosable.length - 1;
      const next = choosable[at < 0 ? 0 : (at + step) % choosable.length];
      setChosen({ piece, id: next.id });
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
          const tasks = tasksOf(p);
          return (
            <section key={`${p.root}:${p.artifact}`} className="pending-piece">
              <h3 className="tk-h3">{text(`${ns}.piece`, { artifact: p.artifact })}</h3>
              <PilotBar threadId={thread.id} developmentId={thread.developmentId} originTask={origin} piece={p} />
              {p.empty ? (
                <p>{emptyText(p, list)}</p>
              ) : (
                <>
                  {list === "tasks" && (
                    <div className="pending-graph-box">
                      <Graph
                        artifact={p.artifact}
                        tasks={tasks}
                        chosen={chosen?.piece === pi ? chosen.id : null}
                        implementing={implementing}
                      />
                    </div>
                  )}
                  <ul
                    className="pending-list"
                    role="listbox"
                    tabIndex={0}
                    aria-label={text(LIST_LABEL[list], { artifact: p.artifact })}
                    onKeyDown={(e) => onListKey(e, pi, tasks)}
                  >
                    {tasks.map((t) => (
                      <li
                        key={t.id}
                        role="option"
                        aria-selected={chosen?.piece === pi && chosen.id === t.id}
                        aria-disabled={!selectable(t) || undefined}
                        className={chosen?.piece === pi && chosen.id === t.id ? "is-chosen" : undefined}
                        onClick={() => selectable(t) && setChosen({ piece: pi, id: t.id })}
                      >
                        <strong>{t.id}</strong> {t.summary} <span className="pending-status">{t.status}</span>
                        {list === "governance" && delivered === t.id && (
                          <span className="tk-badge pending-delivered">{text("pendingGovernance.delivered")}</span>
                        )}
                        {!t.ready && t.pending && (
                          <div className="pending-why">
                            {t.blockedBy.length > 0
                              ? text(`${ns}.waitsOn`, { tasks: t.blockedBy.join(", ") })
                              : text(`${ns}.notReady`)}
                          </div>
                        )}
                        <PilotNote developmentId={thread.developmentId} task={t.id} />
                        {list === "tasks" && <TaskRetake identifier={t.id} />}
                        {t.spec && isPattern(t.spec) && (
                          <div className="pending-why">{text("pendingTasks.specPattern", { path: t.spec })}</div>
                        )}
                        {t.spec && !isPattern(t.spec) && (
                          <button
                            type="button"
                            className="doc-link-button"
                            onClick={(e) => {
                              e.stopPropagation();
                              setReading({ root: p.root, path: t.spec!, summary: t.summary });
                            }}
                          >
                            {text("pendingTasks.openSpecOf", { path: t.spec })}
                          </button>
                        )}
                      </li>
                    ))}
                  </ul>
                </>
              )}
            </section>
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
        {closeResult && (
          <Alert tone={closeResult.failed ? "error" : "info"} selectable>
            <div>{closeResult.lead}</div>
            {closeResult.lines.map((l, i) => (
              <div key={i}>{l}</div>
            ))}
            {closeResult.paths && (
              <ul className="pending-close-paths">
                {closeResult.paths.map((p) => (
                  <li key={p}>
                    <code>{p}</code>
                  </li>
                ))}
              </ul>
            )}
            {closeResult.detail !== undefined && <pre className="pending-tool-output">{closeResult.detail}</pre>}
          </Alert>
        )}
        {doneOutcome && (
          <Alert tone={doneOutcome.failed ? "error" : "info"} selectable>
            <div>{doneOutcome.lead}</div>
            {doneOutcome.detail !== undefined && <pre className="pending-tool-output">{doneOutcome.detail}</pre>}
            {doneOutcome.left && (
              <>
                <div>{text("markDone.stoppedLeft")}</div>
                <code>{doneOutcome.left}</code>
              </>
            )}
          </Alert>
        )}
      </div>
      {confirmDone && chosenTask && (
        <Confirm
          title={text("markDone.confirmTitle")}
          message={
            <>
              <p>{text("markDone.confirmWhich", { task: chosenTask.id })}</p>
              <p>{text("markDone.confirmSteps")}</p>
              <ol>
                {(["stepBranch", "stepEngine", "stepCommit", "stepPush", "stepProposal"] as const).map((k) => (
                  <li key={k}>{text(`markDone.${k}`, { task: chosenTask.id })}</li>
                ))}
              </ol>
              <p>{text("markDone.confirmNotShownDone", { task: chosenTask.id })}</p>
            </>
          }
          confirmLabel={text("markDone.confirmAction")}
          onCancel={() => setConfirmDone(false)}
          onConfirm={() => {
            setConfirmDone(false);
            void markDone();
          }}
        />
      )}
      {confirmClose && chosenTask && (
        <Confirm
          title={text("close.confirmTitle")}
          message={
            <>
              <p>{text("close.confirmWhich", { task: chosenTask.id, thread: thread.name })}</p>
              <p>
                {text("close.confirmEngine", {
                  path: engine?.path ?? "?",
                  version: engine?.version ?? text("close.versionUnknown"),
                  profile: engine?.environment?.profile ?? "?",
                  resolvedAt: engine?.resolvedAt ?? "?",
                })}
              </p>
              <p>{text("close.confirmSteps")}</p>
              <ol>
                {closeSteps(chosenTask.id, confirmClose.owned, confirmClose.branch, say).map((step) => (
                  <li key={step}>{step}</li>
                ))}
              </ol>
              <p>{text("close.confirmStop")}</p>
              {marks.live[thread.id] && <p>{text("close.confirmSessionAlive")}</p>}
            </>
          }
          confirmLabel={text("close.confirmAction")}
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
