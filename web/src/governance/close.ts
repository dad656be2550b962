// Closing a finished governance task: why Close is blocked, the confirmation's steps, and the outcome
// in the dialog's words.
import { errorData, errorKind, errorText } from "../ipc";
import type { CloseResult, ThreadEngine } from "./api";
import type { Say } from "./engine";
import { laneOf } from "./model";

interface CloseFacts {
  inFlight: boolean;
  task: { id: string; kind: string | null } | null;
  // undefined while it is read.
  engine: ThreadEngine | null | undefined;
}

export function closeBlocked(f: CloseFacts, say: Say): string | null {
  if (f.inFlight) return say("close.whyInFlight");
  if (!f.task) return say("close.whyNothingChosen");
  if (f.task.kind !== "governance") return say("close.whyNotGovernance");
  if (f.engine === undefined) return say("close.whyReadingEngine");
  if (f.engine === null) return say("close.whyNoEngine");
  if (f.engine.outcome !== "resolved")
    return say("close.whyEngineUnresolved", {
      profile: f.engine.environment?.profile ?? "?",
      resolvedAt: f.engine.resolvedAt ?? "?",
    });
  return null;
}

// The ordered steps the confirmation lists.
export function closeSteps(task: string, owned: readonly string[], branch: string | null, say: Say): string[] {
  const lane = laneOf(branch) ?? say("close.laneUnknown");
  return [
    say("close.stepValidate"),
    owned.length > 0 ? say("close.stepStage", { owned: owned.join(", ") }) : say("close.stepStageNone"),
    say("close.stepCommit", { lane, task }),
    say("close.stepPush", { branch: branch ?? say("close.branchUnknown") }),
    say("close.stepProposal"),
    say("close.stepRecord"),
    say("close.stepDone", { task }),
  ];
}

export interface CloseOutcome {
  failed: boolean;
  lead: string;
  lines: string[];
  // The proposal tool's or the core's whole output.
  detail?: string;
  paths?: string[];
  // The engine kinds: offer to install or update the engine.
  offerEngine?: boolean;
}

export function closeOutcome(
  task: string,
  outcome: { ok: true; value: CloseResult } | { ok: false; error: unknown },
  say: Say,
): CloseOutcome {
  if (outcome.ok) {
    const v = outcome.value;
    return {
      failed: false,
      lead: say("close.closed", { task, branch: v.branch }),
      detail: v.proposal,
      lines: [
        v.commit ? say("close.closedCommit", { commit: v.commit }) : say("close.closedNoCommit"),
        say("close.closedRecord", { record: v.record }),
        v.done === "alreadyDone"
          ? say("close.closedAlreadyDone", { task })
          : say("close.closedDone", { task, done: v.done }),
      ],
    };
  }
  const e = outcome.error;
  const kind = errorKind(e) ?? "";
  const message = errorText(e);
  const data = errorData(e);
  const str = (v: unknown) => (typeof v === "string" ? v : "");
  switch (kind) {
    case "closeEngineUnresolved":
    case "engineTooOld":
    case "closeBranchWithoutLane":
      return { failed: true, lead: say("close.refused", { task }), detail: message, lines: [], offerEngine: true };
    case "closeValidationFailed":
      return {
        failed: true,
        lead: say("close.validationFailed", { task, step: str(data.step) }),
        detail: message,
        lines: [],
      };
    case "closeForeignChanges":
      return {
        failed: true,
        lead: say("close.foreignChanges", { task }),
        lines: [],
        paths: Array.isArray(data.paths) ? data.paths.filter((p): p is string => typeof p === "string") : [],
      };
    case "gitError":
      return { failed: true, lead: say("close.gitRefused", { task }), detail: message, lines: [] };
    case "closeStopped": {
      const lines = [message];
      if (str(data.commit)) lines.push(say("close.stoppedCommit", { commit: str(data.commit) }));
      return {
        failed: true,
        lead: say("close.stopped", { task, step: str(data.step) }),
        lines,
        ...(str(data.proposal) ? { detail: `${say("close.stoppedProposal")}\n${str(data.proposal)}` } : {}),
      };
    }
    default:
      return { failed: true, lead: message, lines: [] };
  }
}
