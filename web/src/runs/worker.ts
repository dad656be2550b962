// The worker behind a chain run as the confirmations show it: the degradations of the project's way
// of working, and the leases that runs which did not finish keep on their worktrees, learnt from the
// refusal that names one and forgotten once released.
import { errorData, errorKind } from "../ipc";
import { Store } from "../state";

interface KeptLease {
  worktree: string;
  task: string;
  record: string;
}

export const keptLeases = new Store<Record<string, KeptLease>>({});

// Keeps the lease a chainLeaseKept refusal names; true when it was one.
export function noteKeptLease(error: unknown): boolean {
  if (errorKind(error) !== "chainLeaseKept") return false;
  const data = errorData(error);
  const text = (v: unknown) => (typeof v === "string" ? v : "");
  const worktree = text(data.path);
  if (!worktree) return false;
  keptLeases.set({ ...keptLeases.get(), [worktree]: { worktree, task: text(data.task), record: text(data.record) } });
  return true;
}

export function forgetKeptLease(worktree: string): void {
  const { [worktree]: _gone, ...rest } = keptLeases.get();
  keptLeases.set(rest);
}

// The names the worker answers; an unknown one is shown as it came.
export const DEGRADATIONS = [
  "noConcurrency",
  "noAutomaticMachineRecovery",
  "noSharedVisibility",
  "noRoleInstructions",
  "noServerNoWork",
  "specificationLivesOnTheServer",
  "retryFromScratch",
  "undeclaredFindingsStayLocal",
] as const;
const KNOWN = new Set<string>(DEGRADATIONS);
export function degradationKey(name: string): string | null {
  return KNOWN.has(name) ? `drovik.degradation.${name}` : null;
}
