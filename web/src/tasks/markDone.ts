// The outcome of Mark Done as the pending-list frame reports it.
import { text } from "../i18n";
import { errorText, isAppError } from "../ipc";

// The outcome of Mark Done in the words of the dialog, followed by the core's whole message.
export function markDoneText(
  task: string,
  outcome: { ok: true; value: { outcome: string; branch?: string; proposal?: string } } | { ok: false; error: unknown },
): { lead: string; detail?: string; left?: string } {
  if (outcome.ok) {
    if (outcome.value.outcome === "alreadyDone") return { lead: text("markDone.alreadyDone", { task }) };
    return {
      lead: text("markDone.proposed", { task, branch: outcome.value.branch ?? "" }),
      detail: outcome.value.proposal ?? "",
    };
  }
  const e = outcome.error;
  const message = errorText(e);
  const kind = isAppError(e) ? e.kind : "";
  const data = (isAppError(e) ? (e.data as Record<string, unknown> | undefined) : undefined) ?? {};
  if (kind === "taskDoneEngine") return { lead: text("markDone.engineRefused", { task }), detail: message };
  if (kind === "gitError") return { lead: text("markDone.gitRefused", { task }), detail: message };
  if (kind === "taskDoneStopped")
    return {
      lead: text("markDone.stopped", { task, step: String(data.step ?? "") }),
      detail: message,
      left: typeof data.worktree === "string" ? data.worktree : undefined,
    };
  return { lead: message };
}
