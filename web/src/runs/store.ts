// The window's run store: the run registry as runs_list answered it, kept current by run_exit and by
// the records this window's starts answer, and the last run the engine left for each thread.
import { dropped } from "../floor/drops";
import { newestRead } from "../floor/newestRead";
import { notifyWindow } from "../floor/notifications";
import { errorText } from "../ipc";
import { preferencesLoad } from "../settings/api";
import { Store } from "../state";
import {
  diagnosticsRecord,
  drovikLastRun,
  onRunEventsMissed,
  onRunExit,
  runInterrupt,
  runKill,
  runsList,
  runStart,
  type Diagnosis,
  type LastRun,
  type RunKind,
  type RunMode,
  type RunRecord,
} from "./api";
import { isLive } from "./badge";
import type { ChainRepo } from "./chain";
import type { Preferences } from "./entries";
import { noteKeptLease } from "./worker";

export const runStore = new Store<readonly RunRecord[]>([]);
// The preferences that name the engine's executable, read on focus and when saved.
export const enginePreferences = new Store<Preferences | null>(null);
// Read at every save and every focus: an older answer coming in late would bring back what a save
// changed.
const preferencesRead = newestRead();

export function readEnginePreferences(): void {
  const stands = preferencesRead();
  preferencesLoad().then(
    (p) => stands() && enginePreferences.set(p),
    () => stands() && enginePreferences.set(null),
  );
}

// The engine's profiles editor is open (the editor's script comes with its first opening).
export const profilesEditorOpen = new Store<boolean>(false);
export const openProfilesEditor = () => profilesEditorOpen.set(true);
export const lastRuns = new Store<Readonly<Record<string, LastRun | null>>>({});

// The record of a thread for a kind is the one with the greatest ordinal; the index is rebuilt once
// per list, so a rail of many threads over many runs reads it in constant time.
let indexed: readonly RunRecord[] | null = null;
let latest = new Map<string, RunRecord>();
const keyOf = (threadId: string, kind: string) => `${kind}\u0000${threadId}`;

export function threadRun(runs: readonly RunRecord[], threadId: string, kind: string): RunRecord | undefined {
  if (indexed !== runs) {
    latest = new Map();
    for (const run of runs) {
      const key = keyOf(run.threadId, run.kind);
      const had = latest.get(key);
      if (!had || run.ordinal > had.ordinal) latest.set(key, run);
    }
    indexed = runs;
  }
  return latest.get(keyOf(threadId, kind));
}

export function liveEngineRuns(runs: readonly RunRecord[]): RunRecord[] {
  return runs.filter((r) => r.kind === "drovik" && isLive(r)).sort((a, b) => a.ordinal - b.ordinal);
}

// The list after a run_exit: unchanged (the same array) for an ordinal it does not hold.
/** @testOnly */
export function withExit(runs: readonly RunRecord[], ordinal: number, code: number | null): readonly RunRecord[] {
  const at = runs.findIndex((r) => r.ordinal === ordinal);
  if (at < 0) return runs;
  const next = runs.slice();
  next[at] = { ...runs[at], exitCode: code };
  return next;
}

// The list with a started or adopted record: an engine run joins the earlier ones; any other kind
// replaces the thread's earlier record of that kind.
/** @testOnly */
export function withRecord(runs: readonly RunRecord[], record: RunRecord): readonly RunRecord[] {
  const kept =
    record.kind === "drovik" ? runs : runs.filter((r) => !(r.threadId === record.threadId && r.kind === record.kind));
  return [...kept, record];
}

function isRecord(value: unknown): value is RunRecord {
  const r = value as RunRecord;
  return !!r && typeof r === "object" && typeof r.ordinal === "number" && typeof r.threadId === "string";
}

function failed(e: unknown): void {
  notifyWindow({ level: "error", title: errorText(e), group: "run", key: "run.error" });
}

let started = false;

// Once per main window: the registry's list, then every run_exit.
export function startRunStore(): void {
  if (started) return;
  started = true;
  onRunExit(({ ordinal, code }) => {
    const began = performance.now();
    const before = runStore.get();
    runStore.set(withExit(before, ordinal, code ?? null));
    if (runStore.get() !== before) exitTelemetry(ordinal, began);
  });
  runsList().then((list) => {
    if (Array.isArray(list)) runStore.set([...list.filter(isRecord), ...runStore.get()]);
  }, dropped("the runs could not be listed"));
  // The exits a dropped stream carried never came: the registry's list is read again, and stands
  // for every run it holds.
  onRunEventsMissed(() =>
    runsList().then((list) => {
      if (Array.isArray(list)) runStore.set(withListed(runStore.get(), list.filter(isRecord)));
    }, dropped("the runs could not be listed again")),
  );
}

// The list once the registry's own is read again: its records in place of those of the same ordinal,
// the others kept.
/** @testOnly */
export function withListed(runs: readonly RunRecord[], listed: readonly RunRecord[]): readonly RunRecord[] {
  const ordinals = new Set(listed.map((r) => r.ordinal));
  return [...listed, ...runs.filter((r) => !ordinals.has(r.ordinal))];
}

// How long a run's end took to reach the rail: the frame after the store changed is the one that
// shows the new badges. Failures are ignored.
function exitTelemetry(ordinal: number, began: number): void {
  const runs = runStore.get().length;
  requestAnimationFrame(() => {
    const elapsedMs = Math.round((performance.now() - began) * 10) / 10;
    diagnosticsRecord([{ kind: "runs", threadId: null, data: { event: "runExit", ordinal, runs, elapsedMs } }]).catch(
      dropped("a run's exit telemetry"),
    );
  });
}

export function takeRecord(record: unknown): void {
  if (isRecord(record)) runStore.set(withRecord(runStore.get(), record));
}

function startRun(threadId: string, kind: RunKind, mode?: RunMode, profile?: string, rerunApproved?: boolean) {
  return runStart({ threadId, kind, mode, profile, rerunApproved }).then(takeRecord, failed);
}

// A refusal that names a kept lease is also kept, so the confirmation offers its release.
function refused(onError: (t: string) => void) {
  return (e: unknown) => {
    noteKeptLease(e);
    onError(errorText(e));
  };
}

export function startChain(threadId: string, repo: string, profile: string | undefined, onError: (t: string) => void) {
  return runStart({ threadId, kind: "drovik", mode: "chain", repo, profile }).then(takeRecord, refused(onError));
}

export function stopRun(threadId: string, kind: string) {
  return (kind === "drovik" ? runInterrupt(threadId, kind) : runKill(threadId, kind)).then(() => {}, failed);
}

// Stops the thread's run of that kind when it is live, else starts one.
export function triggerRun(threadId: string, kind: RunKind, mode?: RunMode, profile?: string, rerun?: boolean) {
  const run = threadRun(runStore.get(), threadId, kind);
  if (run && isLive(run)) return stopRun(threadId, kind);
  return kind === "test" ? startRun(threadId, "test") : startRun(threadId, kind, mode, profile, rerun);
}

// The last-run table, asked again for every thread when the threads or the runs change; only the
// latest round is kept, and within it a thread read again alone since the round began keeps what
// that read answers (the round's answer for it may be from before its working tree was reset).
const roundRead = newestRead();
const threadRead = newestRead<string>();
// One thread's last run read again (after its working tree was reset); a failed read counts as no run.
export function refreshLastRun(threadId: string): void {
  const stands = threadRead(threadId);
  drovikLastRun(threadId).then(
    (r) => stands() && lastRuns.update((all) => ({ ...all, [threadId]: r ?? null })),
    () => stands() && lastRuns.update((all) => ({ ...all, [threadId]: null })),
  );
}

export function refreshLastRuns(threadIds: readonly string[]): void {
  const round = roundRead();
  // Each read answers null for a failure, so the whole never fails.
  void Promise.all(
    threadIds.map((id) => {
      const stands = threadRead(id);
      return drovikLastRun(id).then(
        (r) => [id, r ?? null, stands] as const,
        () => [id, null, stands] as const,
      );
    }),
  ).then((entries) => {
    if (!round()) return;
    const now = lastRuns.get();
    lastRuns.set(Object.fromEntries(entries.map(([id, r, stands]) => [id, stands() ? r : (now[id] ?? null)])));
  });
}

// The open questions of the window's engine-run dialogs, which come with their first opening.
export type ChainRequest =
  | { kind: "thread"; threadId: string; name: string; repo: ChainRepo; governance?: string }
  | { kind: "identifier"; taskId: number; identifier: string };

export const chainConfirm = new Store<ChainRequest | null>(null);
// The identifiers whose chain start is being asked.
export const identifiersInFlight = new Store<ReadonlySet<string>>(new Set());

export interface RunTarget {
  threadId: string;
  name: string;
  worktree: string;
  mode: "fresh" | "resume";
  // The thread's governance worktree, whose way of working the degradations are of.
  governance?: string;
}

export const runConfirm = new Store<RunTarget | null>(null);

export const retakeDialog = new Store<Diagnosis | null>(null);
