// What the branch views do: checkout with its questions, new branches, rename, delete and restore,
// tags, merge and rebase, updating a branch, and the same over several repositories. Every change
// runs as an operation (console, notification, refresh); questions go through the dialog store.
import { logFailure, notifyWindow, withdrawFromWindow, type NotificationAction } from "../../floor/notifications";
import { errorText } from "../../ipc";
import { text } from "../../i18n";
import { Store } from "../../state";
import { vcsBranches, vcsTags, type BranchRecord } from "../api";
import type { ComparisonSource } from "../diff/CompareDialog";
import { openConflictsDialog } from "../history";
import { logModel } from "../log/logStore";
import { consoleLine, runOperation } from "../operation";
import { deleteRemoteBranch, openUpdateProject, updateBranch as updateRemoteBranch } from "../remote";
import { statusGroup, vcsState } from "../state";
import {
  vcsCheckout,
  vcsCreateBranch,
  vcsCreateTag,
  vcsDeleteBranch,
  vcsMerge,
  vcsRebase,
  vcsRenameBranch,
  vcsRestoreBranch,
  type CheckoutOptions,
  type DeletedBranch,
} from "./api";
import { branchNameProblem } from "./names";
import { recordRecent, recordRename } from "./prefs";

type CheckoutMode = CheckoutOptions["mode"];
type Diverged = NonNullable<CheckoutOptions["diverged"]>;

export type BranchDialog =
  | { kind: "checkoutProblem"; files: string[]; answer: (mode: CheckoutMode | null) => void }
  | { kind: "branchAhead"; local: string; remote: string; answer: (diverged: Diverged | null) => void }
  | { kind: "newBranch"; repos: string[]; start: string | null; from: string | null; name: string }
  | { kind: "checkoutRevision"; repo: string }
  | { kind: "rename"; repo: string; name: string }
  | { kind: "tag"; repo: string; commit: string | null }
  | { kind: "merge"; repo: string }
  | { kind: "rebase"; repo: string }
  | { kind: "compare"; repo: string; branch: string; current: string }
  | { kind: "comparison"; source: ComparisonSource }
  | { kind: "deleteRemote"; repo: string; branch: string }
  | { kind: "deleteInAll"; repos: string[]; name: string };

export const branchDialog = new Store<BranchDialog | null>(null);

export function closeBranchDialog(): void {
  const open = branchDialog.get();
  branchDialog.set(null);
  // A question closed without an answer is answered "no".
  if (open?.kind === "checkoutProblem" || open?.kind === "branchAhead") open.answer(null);
}

function ask<T>(make: (answer: (value: T | null) => void) => BranchDialog): Promise<T | null> {
  return new Promise((resolve) => {
    const answer = (value: T | null) => {
      branchDialog.set(null);
      resolve(value);
    };
    branchDialog.set(make(answer));
  });
}

export function currentRepo(): string | null {
  const s = vcsState.get();
  return s.repo ?? s.root;
}

export function headOf(repo: string): string | null {
  const s = vcsState.get();
  if (repo === s.repo && s.branch) return s.branch.head;
  return s.heads[repo]?.head ?? null;
}

export async function branchesOf(repo: string): Promise<BranchRecord[]> {
  try {
    return await vcsBranches(repo);
  } catch (e) {
    logFailure(`the branches of ${repo} could not be read`, e);
    return [];
  }
}

export async function tagsOf(repo: string): Promise<string[]> {
  try {
    return await vcsTags(repo);
  } catch (e) {
    logFailure(`the tags of ${repo} could not be read`, e);
    return [];
  }
}

// The name of a remote branch after its remote's prefix.
export function shortName(name: string): string {
  return name.slice(name.indexOf("/") + 1);
}

function conflictsIn(repo: string): boolean {
  const s = vcsState.get();
  const prefix = repo.replace(/\\/g, "/").replace(/\/+$/, "") + "/";
  return s.status.some((r) => statusGroup(r) === "conflicts" && r.path.replace(/\\/g, "/").startsWith(prefix));
}

const CONFLICTS_KEY = "vcs.branch.conflicts";

function resolveAction() {
  return { label: text("vcs.branch.resolveConflicts"), run: () => openConflictsDialog() };
}

// ---- Checkout ----

type CheckoutKind = "branch" | "remote" | "tag" | "revision";

// Checks `rev` out; a refusal for local changes or a local branch ahead asks and sends it again with
// the answer. True when the work tree is on `rev` afterwards (conflicts included).
export async function checkout(repo: string, rev: string, kind: CheckoutKind = "branch"): Promise<boolean> {
  const previous = headOf(repo);
  const detached = kind === "tag" || kind === "revision";
  const done = text(detached ? "vcs.checkout.checkedOut" : "vcs.checkout.done", { rev });
  let options: CheckoutOptions = { mode: "normal", diverged: null };
  for (;;) {
    const title = text("vcs.checkout.title", { rev });
    const result = await runOperation(title, () => vcsCheckout(repo, rev, options));
    if (!result.ok) return false;
    const outcome = result.value;
    if (outcome.kind === "done" || outcome.kind === "conflicts") {
      recordRecent(vcsState.get().root, previous, detached ? null : kind === "remote" ? shortName(rev) : rev);
      if (outcome.kind === "done") {
        consoleLine("info", done);
        notifyWindow({ level: "info", title: done });
      } else {
        const warning = text("vcs.checkout.withConflicts", { done });
        consoleLine("info", warning);
        notifyWindow({
          key: CONFLICTS_KEY,
          level: "warning",
          title: warning,
          body: outcome.files.join(", "),
          actions: [resolveAction()],
        });
        if (conflictsIn(repo)) openConflictsDialog();
      }
      return true;
    }
    if (outcome.kind === "localChanges") {
      const mode = await ask<CheckoutMode>((answer) => ({ kind: "checkoutProblem", files: outcome.files, answer }));
      if (!mode) return false;
      options = { ...options, mode };
    } else {
      const diverged = await ask<Diverged>((answer) => ({
        kind: "branchAhead",
        local: outcome.local,
        remote: outcome.remote,
        answer,
      }));
      if (!diverged) return false;
      options = { ...options, diverged };
    }
  }
}

// A remote branch whose local namesake tracks another upstream is not checked out over it: the
// new-branch dialog opens instead.
export async function checkoutRemote(repo: string, remote: string): Promise<boolean> {
  const local = shortName(remote);
  const namesake = (await branchesOf(repo)).find((b) => !b.remote && b.name === local);
  if (namesake && namesake.upstream !== null && namesake.upstream !== remote) {
    openNewBranch({ repos: [repo], start: remote, from: remote, remote: true });
    return false;
  }
  return checkout(repo, remote, "remote");
}

// ---- New branch, rename, delete, restore ----

export function openNewBranch({
  repos,
  start,
  from,
  remote = false,
}: {
  repos: string[];
  start: string | null;
  from: string | null;
  remote?: boolean;
}): void {
  // From a remote branch the name after the remote's prefix is offered when it is a valid name.
  const short = remote && from !== null ? shortName(from) : "";
  branchDialog.set({
    kind: "newBranch",
    repos,
    start,
    from,
    name: short && branchNameProblem(short, []) === null ? short : "",
  });
}

export async function createBranch(
  repos: readonly string[],
  name: string,
  start: string | null,
  andCheckout: boolean,
): Promise<boolean> {
  const success = text(andCheckout ? "vcs.branch.createdAndCheckedOut" : "vcs.branch.created", { name });
  if (repos.length > 1) {
    return inEach(repos, text("vcs.branch.createProgress", { name }), (repo) =>
      vcsCreateBranch(repo, name, start, andCheckout),
    );
  }
  const repo = repos[0];
  const previous = headOf(repo);
  const result = await runOperation(
    text("vcs.branch.createProgress", { name }),
    () => vcsCreateBranch(repo, name, start, andCheckout),
    { success },
  );
  if (result.ok && andCheckout) recordRecent(vcsState.get().root, previous, name);
  return result.ok;
}

export async function renameBranch(repo: string, from: string, to: string): Promise<boolean> {
  const result = await runOperation(
    text("vcs.branch.renameProgress", { name: from }),
    () => vcsRenameBranch(repo, from, to),
    {
      success: text("vcs.branch.renamed", { name: from, to }),
    },
  );
  if (result.ok) recordRename(vcsState.get().root, from, to);
  return result.ok;
}

let noticeCounter = 0;

async function deleteBranch(repo: string, name: string): Promise<DeletedBranch | null> {
  const result = await runOperation(text("vcs.branch.deleteProgress", { name }), () => vcsDeleteBranch(repo, name));
  if (!result.ok) return null;
  const deleted = result.value;
  const title = text("vcs.branch.deleted", { name });
  consoleLine("info", title);
  const key = `vcs.branch.deleted:${++noticeCounter}`;
  const actions: NotificationAction[] = [
    {
      label: text("vcs.branch.restore"),
      run: () => {
        withdrawFromWindow(key);
        void restoreBranch(repo, deleted);
      },
    },
  ];
  if (deleted.unmerged)
    actions.push({
      label: text("vcs.branch.viewCommits"),
      keepsNotice: true,
      run: () =>
        branchDialog.set({ kind: "comparison", source: { kind: "revisions", repo, from: "HEAD", to: deleted.tip } }),
    });
  const upstream = deleted.upstream;
  if (upstream && !(await branchesOf(repo)).some((b) => !b.remote && b.upstream === upstream))
    actions.push({
      label: text("vcs.branch.deleteTracked"),
      run: () => {
        withdrawFromWindow(key);
        branchDialog.set({ kind: "deleteRemote", repo, branch: upstream });
      },
    });
  notifyWindow({
    key,
    level: "info",
    title,
    body: deleted.unmerged ? text("vcs.branch.unmergedDiscarded") : undefined,
    actions,
  });
  return deleted;
}

// A local branch is deleted at once (its notice can restore it); a remote one is asked about first.
export function removeBranch(repo: string, branch: BranchRecord): void {
  if (branch.remote) branchDialog.set({ kind: "deleteRemote", repo, branch: branch.name });
  else void deleteBranch(repo, branch.name);
}

async function restoreBranch(repo: string, deleted: DeletedBranch): Promise<boolean> {
  const result = await runOperation(
    text("vcs.branch.restoreProgress", { name: deleted.name }),
    () => vcsRestoreBranch(repo, deleted),
    {
      success: text("vcs.branch.restored", { name: deleted.name }),
    },
  );
  return result.ok;
}

export async function deleteRemote(repo: string, branch: string): Promise<void> {
  await deleteRemoteBranch(repo, branch);
}

// ---- Update a branch ----

export async function updateBranch(repo: string, branch: BranchRecord): Promise<void> {
  if (branch.current) {
    openUpdateProject();
    return;
  }
  if (!branch.upstream) {
    notifyWindow({ level: "warning", title: text("vcs.branch.noTracked", { name: branch.name }) });
    return;
  }
  await updateRemoteBranch(repo, branch.name);
}

// ---- Merge and rebase ----

// A merge or rebase of the same branch (the one current in `repo`) has one outcome on the window:
// the next one's, success or failure, takes its place whichever branch it took in.
type Integration = "merge" | "rebase";

function outcomeKey(kind: Integration, repo: string, current: string): string {
  return `vcs.outcome:${kind}:${repo}\u0000${current}`;
}

async function mergeOrRebase(
  repo: string,
  kind: Integration,
  current: string,
  title: string,
  success: string,
  run: () => Promise<unknown>,
): Promise<boolean> {
  const key = outcomeKey(kind, repo, current);
  const result = await runOperation(title, run, { success, handlesFailure: true, key });
  if (result.ok || result.cancelled) return result.ok;
  const message = errorText(result.error);
  const conflicts = conflictsIn(repo);
  notifyWindow({
    key,
    level: "error",
    title: text("vcs.failed", { title }),
    body: message,
    actions: conflicts || /conflict/i.test(message) ? [resolveAction()] : undefined,
  });
  if (conflicts) openConflictsDialog();
  return false;
}

export function mergeBranch(repo: string, branch: string, current: string): Promise<boolean> {
  return mergeOrRebase(
    repo,
    "merge",
    current,
    text("vcs.branch.mergeTitle", { branch, current }),
    text("vcs.branch.merged", { branch, current }),
    () => vcsMerge(repo, branch),
  );
}

export function rebaseOnto(repo: string, branch: string, current: string): Promise<boolean> {
  return mergeOrRebase(
    repo,
    "rebase",
    current,
    text("vcs.branch.rebaseTitle", { branch, current }),
    text("vcs.branch.rebased", { branch, current }),
    () => vcsRebase(repo, branch),
  );
}

// "Checkout and Rebase onto '{current}'": the branch is checked out and rebased onto the branch
// that was current.
export async function checkoutAndRebase(repo: string, branch: string, current: string): Promise<boolean> {
  if (!(await checkout(repo, branch))) return false;
  return rebaseOnto(repo, current, branch);
}

export function runMergeOrRebase(
  repo: string,
  kind: Integration,
  current: string,
  title: string,
  success: string,
  run: () => Promise<unknown>,
): Promise<boolean> {
  return mergeOrRebase(repo, kind, current, title, success, run);
}

// ---- Tags ----

export async function createTag(
  repo: string,
  name: string,
  commit: string | null,
  message: string | null,
  force: boolean,
  onCommit: string | null,
): Promise<boolean> {
  const target = commit === null || commit.trim() === "" ? "HEAD" : commit.trim();
  const success = onCommit ? text("vcs.tag.createdOn", { name, id: onCommit }) : text("vcs.tag.created", { name });
  const result = await runOperation(
    text("vcs.tag.createProgress", { name }),
    () => vcsCreateTag(repo, name, target, message, force),
    { success },
  );
  if (result.ok) {
    const log = logModel("log");
    if (log.get().commits.length > 0) void log.load("keep");
  }
  return result.ok;
}

// ---- Several repositories ----

function reportIn(title: string, done: number, total: number, failure: unknown): boolean {
  const where =
    done === total ? text("vcs.branch.inRepos", { total }) : text("vcs.branch.inSomeRepos", { done, total });
  const report = text("vcs.branch.doneIn", { title, where });
  consoleLine(done === total ? "info" : "err", report);
  notifyWindow({
    level: done === total ? "info" : "error",
    title: report,
    body: failure === null ? undefined : errorText(failure),
  });
  return done === total;
}

// Checkout in every repository, each with its own questions, stopping at the first that is not done.
export async function checkoutInAll(repos: readonly string[], name: string, kind: CheckoutKind): Promise<boolean> {
  let done = 0;
  for (const repo of repos) {
    if (!(await (kind === "remote" ? checkoutRemote(repo, name) : checkout(repo, name, kind)))) break;
    done++;
  }
  return reportIn(text("vcs.branch.checkoutIn", { name }), done, repos.length, null);
}

// Runs `work` repository by repository, stopping at the first failure, and reports "{title} {where}".
export async function inEach(
  repos: readonly string[],
  title: string,
  work: (repo: string) => Promise<unknown>,
): Promise<boolean> {
  let done = 0;
  let failure: unknown = null;
  const result = await runOperation(
    title,
    async () => {
      for (const repo of repos) {
        try {
          await work(repo);
        } catch (e) {
          failure = e;
          return;
        }
        done++;
      }
    },
    { handlesFailure: true },
  );
  return reportIn(title, done, repos.length, failure ?? (result.ok ? null : result.error));
}
