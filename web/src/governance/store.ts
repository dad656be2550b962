// The governance area's window state: the dialog it shows, the page-wide engine status and installer,
// and the per-thread flights (one governance refresh, one closing chain at a time).
import { newestRead } from "../floor/newestRead";
import { Store } from "../state";
import type { ThreadRecord } from "../threads/rail";
import {
  engineInstall,
  engineInstallPlan,
  engineStatus,
  onEngineInstallOutput,
  threadGovernanceRefresh,
  type EngineStatus,
  type InstallPlan,
  type InstallResult,
} from "./api";
import { UNKNOWN_STATUS } from "./engine";
import { errorText } from "../ipc";

type GovernanceDialog =
  | { kind: "newProject"; folder: string | null; notAProject: boolean; welcome: boolean }
  | { kind: "fromRepository"; welcome: boolean }
  | { kind: "model" }
  | { kind: "specDepth"; dir: string; threadName: string }
  | { kind: "refresh"; threadId: string; name: string }
  | { kind: "import"; root: string }
  | { kind: "bringIn"; project: { id: string; name: string }; threads: ThreadRecord[] };

export const governanceDialog = new Store<GovernanceDialog | null>(null);

export function openGovernanceDialog(dialog: GovernanceDialog | null): void {
  governanceDialog.set(dialog);
}

// The engine's status, read each time a view that shows it appears; views that appear together share
// the one read in flight.
export const engineState = new Store<EngineStatus>(UNKNOWN_STATUS);
let statusRead: Promise<void> | null = null;
// An install's answer overtakes the read on its way: that read may be from before the install.
const statusReads = newestRead();

export function readEngineStatus(): void {
  if (statusRead) return;
  const stands = statusReads();
  statusRead = engineStatus()
    .then(
      (s) => {
        if (stands()) engineState.set(s);
      },
      () => {
        if (stands()) engineState.set(UNKNOWN_STATUS);
      },
    )
    .finally(() => {
      statusRead = null;
    });
}

interface InstallerState {
  open: boolean;
  plan: InstallPlan | null;
  planError: string | null;
  running: boolean;
  lines: string[];
  result: InstallResult | null;
  failure: string | null;
}

const CLOSED: InstallerState = {
  open: false,
  plan: null,
  planError: null,
  running: false,
  lines: [],
  result: null,
  failure: null,
};

// Kept for the page's life: closing the dialog while it runs leaves the installation going.
export const installer = new Store<InstallerState>(CLOSED);

// The output kept while an installation runs, beyond which the oldest lines go.
const MAX_LINES = 5000;

export function openInstaller(): void {
  if (installer.get().running) {
    installer.update((s) => ({ ...s, open: true }));
    return;
  }
  installer.set({ ...CLOSED, open: true });
  engineInstallPlan().then(
    (plan) => installer.update((s) => ({ ...s, plan })),
    (e) => installer.update((s) => ({ ...s, planError: errorText(e) })),
  );
}

export function closeInstaller(): void {
  installer.update((s) => ({ ...s, open: false }));
}

export async function runInstall(elevated: boolean, closes: (r: InstallResult) => boolean): Promise<void> {
  if (installer.get().running) return;
  installer.update((s) => ({ ...s, running: true, lines: [], result: null, failure: null }));
  const off = onEngineInstallOutput((line) =>
    installer.update((s) => ({ ...s, lines: [...s.lines, line].slice(-MAX_LINES) })),
  );
  try {
    const result = await engineInstall(elevated);
    statusReads();
    engineState.set(result.status);
    installer.update((s) => ({ ...s, running: false, result, open: s.open && !closes(result) }));
  } catch (e) {
    installer.update((s) => ({ ...s, running: false, failure: errorText(e) }));
  } finally {
    off();
  }
}

// Thread ids with a flight of each kind; starting a second one while one runs does nothing.
export const refreshing = new Store<ReadonlySet<string>>(new Set());
export const closingChains = new Store<ReadonlySet<string>>(new Set());

function withFlight<T>(
  flights: Store<ReadonlySet<string>>,
  threadId: string,
  start: () => Promise<T>,
): Promise<T> | null {
  if (flights.get().has(threadId)) return null;
  flights.update((s) => new Set([...s, threadId]));
  const done = () =>
    flights.update((s) => {
      const next = new Set(s);
      next.delete(threadId);
      return next;
    });
  return start().finally(done);
}

export function refreshGovernance(threadId: string): Promise<{ changed: boolean }> | null {
  return withFlight(refreshing, threadId, () => threadGovernanceRefresh(threadId));
}

export function closingChain<T>(threadId: string, start: () => Promise<T>): Promise<T> | null {
  return withFlight(closingChains, threadId, start);
}

// The worktree of the thread's governance root, which the model and the level are read from.
export function governanceRootOf(thread: ThreadRecord | null): string | null {
  const root = thread?.roots?.find((r) => r.role === "governance");
  return root ? root.worktree || root.repo : null;
}
