// An index.lock that no live process holds (its git was killed) makes every change fail. When a
// change fails on it, or a refresh finds it, the notice offers to remove it; it is never removed
// without the user's word. One that a running git holds (a commit waiting in its editor) is only
// explained: removing it would break that git.
import { notifyWindow, reportFailure, withdrawFromWindow } from "../floor/notifications";
import { text } from "../i18n";
import { vcsIndexLock, vcsIndexLockRemove, type IndexLock } from "./api";
import { vcsState } from "./state";

const LOCK_KEY = "vcs.indexLock";

/** @testOnly */
export function mentionsIndexLock(message: string): boolean {
  return message.includes("index.lock");
}

// The window's repository whose git folder the message names (the longest match), else the
// current one.
/** @testOnly */
export function repoOfLockMessage(message: string, roots: readonly string[], current: string | null): string | null {
  const named = roots.filter((r) => message.includes(`${r.replace(/\/+$/, "")}/.git/`));
  return named.sort((a, b) => b.length - a.length)[0] ?? current;
}

// The change that last failed on the lock: whichever notice's Remove the user clicks runs it again.
let retryAfterRemoval: (() => void) | null = null;

// The removals asked for in this window, and whether the last one took the lock away. A change
// already under way when the user asked fails on the lock after the click: it runs again once the
// removal is done, as one that failed before the click does.
let removalsAsked = 0;
let lastRemoval: Promise<boolean> = Promise.resolve(false);

// Taken when a change starts, handed to `offerLockRemoval` with its failure.
export function lockRemovalsAsked(): number {
  return removalsAsked;
}

// The stale locks a refresh has offered: offered again only by a failed change, so a dismissed
// notice does not come back on every refresh.
const offeredByRefresh = new Set<string>();

// The kind of lock notice shown now, if any.
let shownKind: "stale" | "held" | null = null;

// The running processes that hold it, as the notice names them.
/** @testOnly */
export function holdersText(lock: IndexLock): string {
  const holders = lock.holders ?? [];
  if (holders.length === 0) return lock.reason;
  return holders.map((h) => text("vcs.indexLock.holder", { command: h.command, pid: String(h.pid) })).join("; ");
}

function showHeld(lock: IndexLock): void {
  shownKind = "held";
  notifyWindow({
    key: LOCK_KEY,
    level: "warning",
    sticky: true,
    title: text("vcs.indexLock.held"),
    body: text("vcs.indexLock.heldBody", { lock: lock.lock, holders: holdersText(lock) }),
  });
}

// After a failed change: a stale lock is offered for removal, a held one explained. From a refresh
// (`fromRefresh`) only a stale lock is shown, once; an offer shown before is taken back once a git
// holds the lock.
export async function checkIndexLock(repo: string | null, fromRefresh = false): Promise<void> {
  let lock;
  try {
    lock = await vcsIndexLock(repo);
  } catch {
    // The repository may have gone from the window; the failure itself is shown already.
    return;
  }
  if (lock === null) {
    retryAfterRemoval = null;
    offeredByRefresh.clear();
    shownKind = null;
    withdrawFromWindow(LOCK_KEY);
    return;
  }
  if (lock.stale) {
    if (fromRefresh && offeredByRefresh.has(lock.lock)) return;
    if (fromRefresh) offeredByRefresh.add(lock.lock);
    shownKind = "stale";
    notifyWindow({
      key: LOCK_KEY,
      level: "warning",
      sticky: true,
      title: text("vcs.indexLock.stale"),
      body: text("vcs.indexLock.staleBody", { lock: lock.lock }),
      actions: [{ label: text("vcs.indexLock.remove"), run: () => removeIndexLock(repo) }],
    });
  } else if (!fromRefresh || shownKind === "stale") {
    retryAfterRemoval = null;
    offeredByRefresh.delete(lock.lock);
    showHeld(lock);
  }
}

function removeIndexLock(repo: string | null): void {
  const retry = retryAfterRemoval;
  retryAfterRemoval = null;
  removalsAsked++;
  lastRemoval = vcsIndexLockRemove(repo).then(
    () => {
      // A lock left later at the same place is a new one: a refresh offers it again.
      offeredByRefresh.clear();
      shownKind = null;
      notifyWindow({ level: "info", title: text("vcs.indexLock.removed") });
      retry?.();
      return true;
    },
    (e: unknown) => {
      reportFailure(text("vcs.indexLock.notRemoved"), e);
      // The removal looked again and found a holder: the notice says so instead of offering it.
      void checkIndexLock(repo);
      return false;
    },
  );
}

// For a failed change whose message names index.lock; `retry` runs it again once the lock is gone.
// `removalsBefore` is `lockRemovalsAsked()` as the change started.
export function offerLockRemoval(message: string, retry: () => void, removalsBefore: number): void {
  if (!mentionsIndexLock(message)) return;
  if (removalsAsked !== removalsBefore) {
    void lastRemoval.then((removed) => {
      if (removed) retry();
    });
    return;
  }
  retryAfterRemoval = retry;
  const s = vcsState.get();
  void checkIndexLock(repoOfLockMessage(message, s.roots, s.repo));
}
