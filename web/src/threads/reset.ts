// Whether the focused thread's working tree can be reset, and why not: the first reason that applies.
// What the thread's roots cannot tell (whether the governance model was read, whether its role writes
// a governed worktree, whether something of it runs) comes as facts from the areas that know it.
import type { ThreadRecord, ThreadRoot } from "./rail";

type ResetBlock =
  | "reset.whyNoThread"
  | "reset.whyNoModel"
  | "reset.whyNotGoverned"
  | "reset.whyNoGoverned"
  | "reset.whyManyGoverned"
  | "reset.whyLive";

// The thread's effective roots: its development's when it belongs to one that is known, else its own.
export function effectiveRoots(
  thread: ThreadRecord,
  developments: readonly { id: string; roots?: ThreadRoot[] }[],
): ThreadRoot[] {
  if (thread.developmentId) {
    const development = developments.find((d) => d.id === thread.developmentId);
    if (development?.roots && development.roots.length > 0) return development.roots;
  }
  return thread.roots ?? [];
}

interface ResetFacts {
  // The governance model the thread works under could not be read.
  modelUnreadable?: boolean;
  // The thread's role, by the model's role sets, writes no governed worktree.
  roleNotGoverned?: boolean;
  // A build, run, test or engine run of the thread has not exited.
  live?: boolean;
}

type ResetAvailability = { ok: true; worktree: string } | { ok: false; reason: ResetBlock };

export function resetAvailability(
  thread: ThreadRecord | null,
  roots: readonly ThreadRoot[],
  facts: ResetFacts = {},
): ResetAvailability {
  if (!thread) return { ok: false, reason: "reset.whyNoThread" };
  if (facts.modelUnreadable) return { ok: false, reason: "reset.whyNoModel" };
  if (facts.roleNotGoverned) return { ok: false, reason: "reset.whyNotGoverned" };
  const governed = roots.filter((r) => r.role === "governed");
  if (governed.length === 0) return { ok: false, reason: "reset.whyNoGoverned" };
  if (governed.length > 1) return { ok: false, reason: "reset.whyManyGoverned" };
  if (facts.live) return { ok: false, reason: "reset.whyLive" };
  return { ok: true, worktree: governed[0].worktree };
}
