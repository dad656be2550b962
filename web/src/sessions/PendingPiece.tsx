// One piece of a pending list: its heading and pilot bar, the graph of its tasks (Pending Tasks
// only) and the list to choose a task from, with each task's state, notes and specification.
import type { KeyboardEvent } from "react";
import { Button } from "../components";
import { text } from "../i18n";
import type { ThreadRecord } from "../threads/rail";
import type { PendingArtifact } from "../tasks/api";
import { cutSummary, isPattern, kindLabel, layoutPiece, type PendingTask } from "../tasks/pendingGraph";
import { PilotBar, PilotNote } from "../runs/PilotBar";
import { openRetake, useTaskRetake } from "../runs/taskRetake";

export type PendingList = "tasks" | "development" | "governance";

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

// Pending Tasks chooses among the ready tasks; the other two let any task be chosen and say why it
// cannot run.
const selectable = (list: PendingList, t: PendingTask) => (list === "tasks" ? t.ready : t.pending);

export function PendingPiece({
  piece: p,
  index,
  list,
  tasks,
  thread,
  originTask,
  chosen,
  onChoose,
  implementing,
  delivered,
  onRead,
}: {
  piece: PendingArtifact;
  index: number;
  list: PendingList;
  tasks: PendingTask[];
  thread: ThreadRecord;
  originTask: number | undefined;
  chosen: { piece: number; id: string } | null;
  onChoose: (chosen: { piece: number; id: string }) => void;
  implementing: ReadonlySet<string>;
  delivered: string | undefined;
  onRead: (reading: { root: string; path: string; summary: string }) => void;
}) {
  // The frame's own texts: the development namespace serves both governance-side lists.
  const ns = list === "tasks" ? "pendingTasks" : "pendingDevelopment";
  // Pending Tasks chooses among the ready tasks; the other two let any task be chosen and say why it
  // cannot run.
  const onListKey = (e: KeyboardEvent) => {
    const choosable = tasks.filter((t) => selectable(list, t));
    if (choosable.length === 0) return;
    const at = choosable.findIndex((t) => chosen?.piece === index && t.id === chosen.id);
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const step = e.key === "ArrowDown" ? 1 : choosable.length - 1;
      const next = choosable[at < 0 ? 0 : (at + step) % choosable.length];
      onChoose({ piece: index, id: next.id });
    }
  };
  return (
    <section className="pending-piece">
      <h3 className="tk-h3">{text(`${ns}.piece`, { artifact: p.artifact })}</h3>
      <PilotBar threadId={thread.id} developmentId={thread.developmentId} originTask={originTask} piece={p} />
      {p.empty ? (
        <p>{emptyText(p, list)}</p>
      ) : (
        <>
          {list === "tasks" && (
            <div className="pending-graph-box">
              <Graph
                artifact={p.artifact}
                tasks={tasks}
                chosen={chosen?.piece === index ? chosen.id : null}
                implementing={implementing}
              />
            </div>
          )}
          <ul
            className="pending-list"
            role="listbox"
            tabIndex={0}
            aria-label={text(LIST_LABEL[list], { artifact: p.artifact })}
            onKeyDown={onListKey}
          >
            {tasks.map((t) => (
              <li
                key={t.id}
                role="option"
                aria-selected={chosen?.piece === index && chosen.id === t.id}
                aria-disabled={!selectable(list, t) || undefined}
                className={chosen?.piece === index && chosen.id === t.id ? "is-chosen" : undefined}
                onClick={() => selectable(list, t) && onChoose({ piece: index, id: t.id })}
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
                      onRead({ root: p.root, path: t.spec!, summary: t.summary });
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
