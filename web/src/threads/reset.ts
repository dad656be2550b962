// Whether the focused thread's working tree can be reset, and why not: the first reason that applies.
// The governance model's roles and the thread's live executions are not read yet, so availability
// rests on the roots' governed role.
import type { ThreadRecord, ThreadRoot } from "./rail";

export type ResetBlock = "reset.whyNoThread" | "reset.whyNoGoverned" | "reset.whyManyGoverned";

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

export type ResetAvailability = { ok: true; worktree: string } | { ok: false; reason: ResetBlock };

export function resetAvailability(thread: ThreadRecord | null, roots: readonly ThreadRoot[]): ResetAvailability {
  if (!thread) return { ok: false, reason: "reset.whyNoThread" };
  const governed = roots.filter((r) => r.role === "governed");
  if (governed.length === 0) return { ok: false, reason: "reset.whyNoGoverned" };
  if (governed.length > 1) return { ok: false, reason: "reset.whyManyGoverned" };
  return { ok: true, worktree: governed[0].worktree };
}
