// The pending lists' actions: run a task, and on the thread's governance mark a task done, close it,
// refresh the lists. Each leaves its outcome as a step; mark done and close run in the thread's one
// closing chain.
import { openIdentifierChain } from "../runs/identifierChain";
import { showSessionTab } from "../floor/stageTabs";
import { showMessage } from "../floor/notifications";
import { governanceTaskClose } from "../governance/api";
import { closeOutcome } from "../governance/close";
import { closingChain, refreshGovernance } from "../governance/store";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { governanceTaskDone } from "../tasks/api";
import { markDoneText } from "../tasks/markDone";
import type { PendingTask } from "../tasks/pendingGraph";
import { setActiveThread } from "../threads/store";
import { sendGovernanceOrder } from "./delivery";
import type { PendingStep } from "./pendingForm";
import type { PendingList } from "./PendingPiece";

type Step = (step: PendingStep) => void;
type Settled<T> = { ok: true; value: T } | { ok: false; error: unknown };
export const say = (key: string, params?: Record<string, string | number>) => text(key, params);

// One action in the thread's closing chain (none while another runs): its last outcome cleared, then
// the new one shown.
async function inClosingChain<T>(
  threadId: string,
  work: () => Promise<T>,
  shown: (settled: Settled<T> | null) => PendingStep,
  step: Step,
): Promise<void> {
  const chain = closingChain(threadId, work);
  if (!chain) return;
  step(shown(null));
  try {
    step(shown({ ok: true, value: await chain }));
  } catch (error) {
    step(shown({ ok: false, error }));
  }
}

export function markTaskDone(threadId: string, task: string, step: Step): Promise<void> {
  return inClosingChain(
    threadId,
    () => governanceTaskDone(threadId, task),
    (settled) => ({
      type: "doneOutcome",
      outcome: settled && { ...markDoneText(task, settled), failed: !settled.ok },
    }),
    step,
  );
}

export function closeTask(threadId: string, task: string, step: Step): Promise<void> {
  return inClosingChain(
    threadId,
    () => governanceTaskClose(threadId, task),
    (settled) => ({ type: "closeResult", outcome: settled && closeOutcome(task, settled, say) }),
    step,
  );
}

// A refresh that changed the governance reads the list again.
export function refreshLists(threadId: string, step: Step, readAgain: () => void): void {
  const flight = refreshGovernance(threadId);
  if (!flight) return;
  step({ type: "refreshed", refreshed: null });
  flight.then(
    (r) => {
      const key = r.changed ? "pendingDevelopment.refreshedChanged" : "pendingDevelopment.refreshedUpToDate";
      step({ type: "refreshed", refreshed: { ok: true, text: text(key) } });
      if (r.changed) readAgain();
    },
    (e: unknown) => step({ type: "refreshed", refreshed: { ok: false, text: errorText(e) } }),
  );
}

// A development task runs as the chain of the development's origin task for its identifier; any
// other is ordered to the thread's session, which is then shown.
export async function runTask(r: {
  threadId: string;
  list: PendingList;
  task: PendingTask;
  origin: number | undefined;
  onClose: () => void;
  step: Step;
}): Promise<void> {
  const kind = r.list === "tasks" ? r.task.kind : r.list;
  if (kind === "development" && r.origin !== undefined) {
    r.onClose();
    openIdentifierChain(r.origin, r.task.id);
    return;
  }
  r.step({ type: "running" });
  try {
    await sendGovernanceOrder(r.threadId, r.task.id, r.task.summary);
    setActiveThread(r.threadId);
    showSessionTab(r.threadId);
    r.onClose();
  } catch (e) {
    if (r.list === "governance") r.step({ type: "runFailed", error: errorText(e) });
    else showMessage(errorText(e));
  } finally {
    r.step({ type: "ran" });
  }
}
