// Filling the version-control state from the back end: scope, roots, status, branch information;
// when it is refreshed (events, focus) and the notices that follow the conflicted files.
import { errorText } from "../ipc";
import { notifyWindow, withdrawFromWindow, type NotificationAction } from "../floor/notifications";
import { countText, text } from "../i18n";
import { Store } from "../state";
import { consoleLine } from "./console/lines";
import { onVcsChanged, vcsBranches, vcsBranchInfo, vcsRoots } from "./api";
import { checkIndexLock } from "./indexLock";
import { vcsStashList } from "./shelf/api";
import { vcsScopeSet, vcsStatus } from "./status/api";
import { EMPTY_VCS_STATE, statusGroup, vcsState, vcsWindows, type StatusRecord, type VcsState } from "./state";

/** @testOnly */
export const CHANGED_DELAY_MS = 200;
// After the editor saw files change on disk.
/** @testOnly */
export const FILES_CHANGED_DELAY_MS = 250;

// Whether changed files ask for a refresh: git's own writes inside a ".git" folder do not.
/** @testOnly */
export function outsideGit(paths: readonly string[]): boolean {
  return paths.some((p) => !/(^|[/\\])\.git([/\\]|$)/.test(p));
}

// For the action system: actions of the version-control views are enabled while `vcsAvailable`.
export interface VcsContextKeys {
  vcsAvailable: boolean;
  vcsOperation: string;
}

export const vcsContextKeys = new Store<VcsContextKeys>({ vcsAvailable: false, vcsOperation: "" });

// Every refresh reports the keys; their readers (the actions, the menus) hear only of a change.
function setContextKeys(keys: VcsContextKeys): void {
  const now = vcsContextKeys.get();
  if (now.vcsAvailable !== keys.vcsAvailable || now.vcsOperation !== keys.vcsOperation) vcsContextKeys.set(keys);
}

// The Commit window's badge: the number of status records, none while not available.
export function commitBadge(s: Pick<VcsState, "available" | "status">): number | null {
  return s.available ? s.status.length : null;
}

// Views with dialogs of their own close them when the scope changes.
export const scopeChangeListeners = new Set<() => void>();

// A scope change overtakes every refresh started before it.
let generation = 0;

// One run at a time; a call while one runs gets one more run queued after it (at most one), and
// every caller during that run shares it.
export function serialized(run: () => Promise<void>): () => Promise<void> {
  let running: Promise<void> | null = null;
  let queued: Promise<void> | null = null;
  const call = (): Promise<void> => {
    if (running) {
      queued ??= running
        .then(
          () => undefined,
          // eslint-disable-next-line tarnwick/no-swallowed-catch -- the run's own caller sees its failure
          () => undefined,
        )
        .then(() => {
          queued = null;
          return call();
        });
      return queued;
    }
    const current = run().finally(() => {
      if (running === current) running = null;
    });
    running = current;
    return current;
  };
  return call;
}

// However steadily files change (a log written in the work tree), a refresh asked for runs this long
// after the first ask at the latest.
/** @testOnly */
export const SCHEDULE_MAX_WAIT_MS = 1000;

// A newer schedule replaces an older one, but never puts the run off past the longest wait.
/** @testOnly */
export function scheduler(run: () => void): { schedule(delayMs: number): void; cancel(): void } {
  let timer: ReturnType<typeof setTimeout> | null = null;
  // When the run now waiting was first asked for.
  let asked = 0;
  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  return {
    schedule(delayMs) {
      const now = Date.now();
      if (timer === null) asked = now;
      cancel();
      timer = setTimeout(
        () => {
          timer = null;
          run();
        },
        Math.max(0, Math.min(delayMs, asked + SCHEDULE_MAX_WAIT_MS - now)),
      );
    },
    cancel,
  };
}

export const refreshVcs: () => Promise<void> = serialized(() => refreshOnce());

async function readRepo(
  repo: string,
  old: VcsState,
): Promise<Pick<VcsState, "branch" | "branches" | "stashes" | "branchesLoaded" | "stashesLoaded">> {
  const [branch, branches, stashes] = await Promise.all([
    vcsBranchInfo(repo),
    old.branchesLoaded ? vcsBranches(repo) : Promise.resolve(old.branches),
    old.stashesLoaded ? vcsStashList(repo) : Promise.resolve(old.stashes),
  ]);
  return { branch, branches, stashes, branchesLoaded: old.branchesLoaded, stashesLoaded: old.stashesLoaded };
}

export function normalisePath(p: string): string {
  return p.replace(/\\/g, "/");
}

async function refreshOnce(): Promise<void> {
  const gen = generation;
  const current = () => gen === generation;
  vcsState.update((s) => ({ ...s, loading: true }));
  // Taking another repository (it vanished, or an operation started elsewhere) reads once more.
  for (let pass = 0; pass < 3 && current(); pass++) {
    let again = false;
    try {
      const roots = await vcsRoots();
      if (!current()) return;
      if (roots.length === 0) {
        vcsState.update((s) => ({ ...EMPTY_VCS_STATE, version: s.version }));
        break;
      }
      const old = vcsState.get();
      const rootList = roots.map((r) => r.root);
      const reading = old.repo ?? rootList[0];
      const [statusResult, repoResult] = await Promise.allSettled([vcsStatus(), readRepo(reading, old)]);
      if (!current()) return;
      if (statusResult.status === "rejected") throw statusResult.reason;
      const stillRoot = rootList.includes(reading);
      if (repoResult.status === "rejected" && old.repo !== null && !stillRoot) {
        // The repository in use was deleted: fall back to the first root without an error.
        vcsState.update((s) => ({
          ...s,
          repo: null,
          branch: null,
          branches: [],
          stashes: [],
          branchesLoaded: false,
          stashesLoaded: false,
        }));
        again = true;
        continue;
      }
      let repo = old.repo !== null && stillRoot ? old.repo : rootList[0];
      const operations: Record<string, string | null> = {};
      const heads: VcsState["heads"] = {};
      for (const r of roots) {
        operations[r.root] = r.operation;
        heads[r.root] = { head: r.head, headCommit: r.headCommit };
      }
      if (!operations[repo]) {
        const started = roots.find((r) => r.operation && old.operations[r.root] == null && old.roots.includes(r.root));
        if (started) repo = started.root;
      }
      const status = statusResult.value.entries;
      const byPath: Record<string, StatusRecord> = {};
      for (const r of status) byPath[normalisePath(r.path)] = r;
      const repoChanged = repo !== reading;
      const sameRoots = old.roots.length === rootList.length && old.roots.every((r, i) => r === rootList[i]);
      vcsState.update((s) => ({
        ...s,
        available: true,
        root: rootList[0],
        roots: sameRoots ? s.roots : rootList,
        repo,
        operations,
        heads,
        status,
        statusLoaded: true,
        byPath,
        failed: statusResult.value.failed ?? [],
        ...(repoResult.status === "fulfilled" && !repoChanged ? repoResult.value : {}),
        ...(repoChanged
          ? { branch: null, branches: [], stashes: [], branchesLoaded: false, stashesLoaded: false }
          : {}),
        error: repoResult.status === "rejected" && !repoChanged ? errorText(repoResult.reason) : null,
      }));
      again = repoChanged;
    } catch (e) {
      if (!current()) return;
      vcsState.update((s) => ({ ...s, error: errorText(e) }));
    }
    if (!again) break;
  }
  if (!current()) return;
  vcsState.update((s) => ({ ...s, loading: false, version: s.version + 1 }));
  afterRefresh();
}

// Switching the repository from a view: its branch and stash lists are read again when needed.
export function switchRepo(repo: string): Promise<void> {
  vcsState.update((s) => ({
    ...s,
    repo,
    branch: null,
    branches: [],
    stashes: [],
    branchesLoaded: false,
    stashesLoaded: false,
  }));
  return refreshVcs();
}

let scopeChain: Promise<unknown> = Promise.resolve();

// The window's thread (or, with none, its project) decides which repositories the views see. Only
// the last of several quick changes empties the state and refreshes.
export function setVcsScope(threadId: string | null): Promise<void> {
  const gen = ++generation;
  for (const dismiss of [...scopeChangeListeners]) dismiss();
  const call = scopeChain.then(() => vcsScopeSet(threadId));
  // eslint-disable-next-line tarnwick/no-swallowed-catch -- the caller sees the failure; the chain only waits for it
  scopeChain = call.catch(() => undefined);
  return call.then(
    () => afterScope(gen),
    (e) => {
      consoleLine("err", errorText(e));
      return afterScope(gen);
    },
  );
}

function afterScope(gen: number): Promise<void> {
  if (gen !== generation) return Promise.resolve();
  // Loading from here on: its first status is read next.
  vcsState.update((s) => ({ ...EMPTY_VCS_STATE, loading: true, version: s.version + 1 }));
  conflicted = 0;
  withdrawConflictNotice();
  return refreshVcs();
}

const refreshTimer = scheduler(() => void refreshVcs());

function scheduleRefresh(delayMs: number): void {
  refreshTimer.schedule(delayMs);
}

function cancelScheduledRefresh(): void {
  refreshTimer.cancel();
}

// Files the editor saw change on disk (its watcher's events: the created, modified and removed
// paths); the editor sets the source.
type FileChangeSource = (listener: (paths: readonly string[]) => void) => () => void;
let fileChanges: FileChangeSource = () => () => undefined;

export function setFileChangeSource(source: FileChangeSource): void {
  fileChanges = source;
}

// What runs before a Git operation: the editor saves every document, so git sees what is typed.
let beforeOperation: () => Promise<unknown> = () => Promise.resolve();

export function setBeforeOperation(run: () => Promise<unknown>): void {
  beforeOperation = run;
}

// A save that fails has told the user already; the operation still runs.
export function prepareOperation(): Promise<void> {
  return beforeOperation().then(
    () => undefined,
    // eslint-disable-next-line tarnwick/no-swallowed-catch -- the save has reported its own failure
    () => undefined,
  );
}

// Status events, file changes and the window's focus refresh the state while the window runs.
export function startVcsWatch(): () => void {
  const stopVcs = onVcsChanged(() => scheduleRefresh(CHANGED_DELAY_MS));
  // A change heard while a status is on its way may have come after git read the tree: that
  // answer does not show it, so one more read follows.
  const stopFiles = fileChanges((paths) => {
    const s = vcsState.get();
    if ((s.available || s.loading) && outsideGit(paths)) scheduleRefresh(FILES_CHANGED_DELAY_MS);
  });
  const stopChanged = () => {
    stopVcs();
    stopFiles();
  };
  const onFocus = () => void refreshVcs();
  window.addEventListener("focus", onFocus);
  return () => {
    stopChanged();
    window.removeEventListener("focus", onFocus);
    cancelScheduledRefresh();
    setContextKeys({ vcsAvailable: false, vcsOperation: "" });
    withdrawConflictNotice();
  };
}

const CONFLICT_KEY = "vcs.conflicts";
const RESOLVED_KEY = "vcs.conflicts.resolved";

// The commit surface the "Commit…" of a resolved merge opens; the window's host sets it.
let commitOpener: () => void = () => vcsWindows.update((w) => ({ ...w, commitShown: true }));

export function setCommitOpener(open: () => void): void {
  commitOpener = open;
}

// What "All conflicts resolved" offers for the operation in progress; the history view sets it.
let resolvedActions: (operation: string) => NotificationAction[] | undefined = (operation) =>
  operation === "merge" ? [{ label: text("vcs.commitEllipsis"), run: () => commitOpener() }] : undefined;

// What the "Merge conflicts" warning offers ("Resolve…"); the history view sets it.
let conflictActions: () => NotificationAction[] | undefined = () => undefined;

export function setConflictActions(provide: () => NotificationAction[] | undefined): void {
  conflictActions = provide;
}

export function setResolvedActions(provide: (operation: string) => NotificationAction[] | undefined): void {
  resolvedActions = provide;
}
let conflicted = 0;

/** @testOnly */
export function conflictList(paths: readonly string[]): string {
  const names = paths.slice(0, 3).join(", ");
  return paths.length > 3 ? `${names}, …` : names;
}

function withdrawConflictNotice(): void {
  withdrawFromWindow(CONFLICT_KEY);
}

type ConflictNotice = "conflicts" | "resolved" | "withdrawn" | null;

// What the conflict notices do when the number of conflicted files goes from `before` to `now`:
// from none to some, warn; from some to none, withdraw the warning and, while an operation is in
// progress, say they are resolved.
/** @testOnly */
export function conflictNotice(before: number, now: number, operation: string): ConflictNotice {
  if (before === 0 && now > 0) return "conflicts";
  if (before > 0 && now === 0) return operation ? "resolved" : "withdrawn";
  return null;
}

function afterRefresh(): void {
  const s = vcsState.get();
  const operation = (s.repo && s.operations[s.repo]) || "";
  setContextKeys({ vcsAvailable: s.available, vcsOperation: operation });
  if (s.available && s.repo) void checkIndexLock(s.repo, true);
  const conflicts = s.status.filter((r) => statusGroup(r) === "conflicts");
  const change = conflictNotice(conflicted, conflicts.length, operation);
  conflicted = conflicts.length;
  if (change === "conflicts") {
    withdrawFromWindow(RESOLVED_KEY);
    notifyWindow({
      key: CONFLICT_KEY,
      level: "warning",
      sticky: true,
      title: text("vcs.conflicts.notice"),
      body: countText("vcs.conflicts.notice", conflicts.length, {
        n: conflicts.length,
        list: conflictList(conflicts.map((r) => r.relPath)),
      }),
      actions: conflictActions(),
    });
  } else if (change !== null) {
    withdrawConflictNotice();
    if (change === "resolved") {
      notifyWindow({
        key: RESOLVED_KEY,
        level: "info",
        sticky: true,
        title: text("vcs.conflicts.resolved"),
        actions: resolvedActions(operation),
      });
    }
  }
}
