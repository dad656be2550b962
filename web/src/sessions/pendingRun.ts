// Why the chosen task of a pending list cannot run now, or null when it can: a development task
// runs as its identifier's chain, a governance task as an order to the thread's session.
import type { IdentifierChainBlock } from "../runs/identifierChain";
import { exeBlock } from "../runs/entries";
import { text } from "../i18n";
import type { PendingTask } from "../tasks/pendingGraph";
import { promptBlocked, type SessionMarks } from "./marks";
import type { PendingList } from "./PendingPiece";

export function runBlocked({
  list,
  task,
  originTask,
  threadId,
  marks,
  prefs,
  running,
  pilotActive,
  chainBlock,
}: {
  list: PendingList;
  task: PendingTask | null;
  originTask: number | undefined;
  threadId: string;
  marks: SessionMarks;
  prefs: Parameters<typeof exeBlock>[0];
  running: boolean;
  pilotActive: boolean;
  chainBlock: IdentifierChainBlock;
}): string | null {
  const developmentBlocked = (): string | null => {
    if (originTask === undefined) return text("pendingDevelopment.whyNoOriginTask");
    const exe = exeBlock(prefs);
    if (exe) return exe;
    if (!task) return text("pendingDevelopment.whyNothingChosen");
    if (!task.ready)
      return task.blockedBy.length > 0
        ? text("pendingDevelopment.whyWaiting", { task: task.id, tasks: task.blockedBy.join(", ") })
        : text("pendingDevelopment.whyNotReady", { task: task.id });
    return chainBlock(originTask, task.id, true);
  };
  const governanceBlocked = (): string | null => {
    const session = promptBlocked(threadId, marks);
    if (session) return session;
    if (running) return text("pendingGovernance.whyDelivering");
    if (!task) return text("pendingDevelopment.whyNothingChosen");
    if (!task.ready)
      return task.blockedBy.length > 0
        ? text("pendingDevelopment.whyWaiting", { task: task.id, tasks: task.blockedBy.join(", ") })
        : text("pendingDevelopment.whyNotReady", { task: task.id });
    return null;
  };
  return (() => {
    if (list === "development") return developmentBlocked();
    if (list === "governance") return governanceBlocked();
    if (pilotActive) return text("pilot.runBlocked");
    if (!task) return text("pendingTasks.whyNothingChosen");
    if (!task.kind) return text("pendingTasks.whyNoKind", { task: task.id });
    if (!task.ready)
      return task.blockedBy.length > 0
        ? text("pendingTasks.waitsOn", { tasks: task.blockedBy.join(", ") })
        : text("pendingTasks.notReady");
    if (task.kind === "development")
      return originTask === undefined ? text("pendingTasks.whyNotBorn") : chainBlock(originTask, task.id, true);
    if (task.kind === "governance") return promptBlocked(threadId, marks);
    return text("pendingTasks.whyUnknownKind", { task: task.id, kind: task.kind });
  })();
}
