// Running the history operations: one long Git operation per window, its console lines and cancel
// notice, continue/skip/abort of an operation in progress, and the rewrites started from the log.
import { dropped } from "../../floor/drops";
import { errorText } from "../../ipc";
import { logFailure, notifyWindow, withdrawFromWindow } from "../../floor/notifications";
import { countText, text } from "../../i18n";
import { Store } from "../../state";
import { vcsBranchInfo, vcsLog, vcsOutgoing } from "../api";
import { openCommitSurface } from "../commit/surface";
import { lockRemovalsAsked, offerLockRemoval } from "../indexLock";
import { PROGRESS_SUFFIX } from "../notices";
import { cancelRequest, consoleLine, isCancelled, nextRequest, runOperation } from "../operation";
import { refreshVcs } from "../refresh";
import {
  commitState,
  statusGroup,
  vcsState,
  type BranchInfo,
  type GitOperationKind,
  type StatusRecord,
} from "../state";
import { vcsOperation, vcsUndoCommit } from "./api";
import {
  cherryPickOrder,
  commandText,
  dropPlan,
  isOperationKind,
  operationWord,
  revertOrder,
  rewordPlan,
  rewriteRange,
  squashMessage,
  squashPlan,
  type HistoryRequest,
  type PlanCommit,
  type RebaseEntry,
  type ResetMode,
  type RewriteRange,
} from "./plan";

// The dialogs of the history operations; one at a time.
export type HistoryDialog =
  | {
      kind: "confirm";
      title: string;
      message: string;
      confirmLabel: string;
      dangerous: boolean;
      dontAsk?: boolean;
      // Tells one question from the next, so a dialog's state never carries over.
      seq: number;
      resolve(answer: { ok: boolean; dontAsk: boolean }): void;
    }
  | {
      kind: "text";
      title: string;
      label: string;
      initial: string;
      confirmLabel: string;
      seq: number;
      resolve(value: string | null): void;
    }
  | { kind: "reset"; repo: string; commit: { id: string; summary: string } | null }
  | { kind: "rebase"; repo: string; range: RewriteRange }
  | { kind: "conflicts"; repo: string };

export const historyDialog = new Store<HistoryDialog | null>(null);

export function closeHistoryDialog(): void {
  const open = historyDialog.get();
  historyDialog.set(null);
  if (open?.kind === "confirm") open.resolve({ ok: false, dontAsk: false });
  if (open?.kind === "text") open.resolve(null);
}

let questions = 0;

export function ask(
  question: Omit<Extract<HistoryDialog, { kind: "confirm" }>, "kind" | "resolve" | "seq">,
): Promise<{ ok: boolean; dontAsk: boolean }> {
  closeHistoryDialog();
  return new Promise((resolve) => historyDialog.set({ kind: "confirm", ...question, seq: ++questions, resolve }));
}

function askText(
  question: Omit<Extract<HistoryDialog, { kind: "text" }>, "kind" | "resolve" | "seq">,
): Promise<string | null> {
  closeHistoryDialog();
  return new Promise((resolve) => historyDialog.set({ kind: "text", ...question, seq: ++questions, resolve }));
}

const RUNNING_KEY = `vcs.history${PROGRESS_SUFFIX}`;
const FAILED_KEY = "vcs.history.failed";

const shortId = (id: string) => id.slice(0, 8);

function repoOf(repo: string | null | undefined): string | null {
  return repo ?? vcsState.get().repo;
}

export function operationOf(repo: string): GitOperationKind | null {
  const op = vcsState.get().operations[repo];
  return isOperationKind(op) ? op : null;
}

function inRepo(r: StatusRecord, repo: string, roots: readonly string[]): boolean {
  if (roots.length <= 1) return true;
  const path = r.path.replace(/\\/g, "/");
  // The longest root holding the path owns it (a nested repository is not its parent's).
  const owner = roots
    .filter((root) => path === root || path.startsWith(`${root.replace(/\/$/, "")}/`))
    .sort((a, b) => b.length - a.length)[0];
  return owner === repo;
}

export function conflictsOf(repo: string): StatusRecord[] {
  const s = vcsState.get();
  return s.status.filter((r) => statusGroup(r) === "conflicts" && inRepo(r, repo, s.roots));
}

export function nounOf(kind: GitOperationKind): string {
  return text(`vcs.op.noun.${operationWord(kind)}`);
}

// The operation as a sentence names it, in lower case.
function runningWordOf(kind: GitOperationKind): string {
  return text(`vcs.op.inProgress.${operationWord(kind)}`);
}

export function operationTitle(kind: GitOperationKind, head: string | null): string {
  const word = operationWord(kind);
  return head ? text(`vcs.op.titleOn.${word}`, { head }) : text(`vcs.op.title.${word}`);
}

interface HistoryRun {
  repo: string;
  request: HistoryRequest;
  // The busy title and the notice's text.
  progress: string;
  // The failure's title.
  failure: string;
  // The success text; given the operation left in progress afterwards.
  success: (after: GitOperationKind | null) => string;
  // Conflicts left by a failure open the conflicts dialog instead of a failure notice.
  conflictsDialog?: boolean;
}

// Warns and answers false while another long operation runs.
function claimBusy(title: string): boolean {
  if (vcsState.get().remoteBusy !== null) {
    notifyWindow({ level: "warning", title: text("vcs.op.busy") });
    return false;
  }
  vcsState.update((s) => ({ ...s, remoteBusy: title }));
  return true;
}

function releaseBusy(): void {
  vcsState.update((s) => ({ ...s, remoteBusy: null }));
  withdrawFromWindow(RUNNING_KEY);
}

async function runHistory(run: HistoryRun): Promise<boolean> {
  // No document store exists yet whose open documents would be saved first.
  if (!claimBusy(run.progress)) return false;
  const request = nextRequest();
  const removals = lockRemovalsAsked();
  notifyWindow({
    key: RUNNING_KEY,
    level: "info",
    sticky: true,
    title: text("vcs.progress", { title: run.progress }),
    // The notice stays until the operation ends.
    actions: [{ label: text("vcs.cancel"), run: () => void cancelRequest(request), keepsNotice: true }],
  });
  consoleLine("cmd", commandText(run.request, operationOf(run.repo)));
  try {
    await vcsOperation(run.repo, request, run.request, (line) => consoleLine("out", line));
  } catch (error) {
    withdrawFromWindow(RUNNING_KEY);
    if (isCancelled(error)) {
      consoleLine("info", text("vcs.op.canceled", { failure: run.failure }));
      await refreshVcs().catch(dropped("the refresh after a history operation"));
      return false;
    }
    const message = errorText(error);
    consoleLine("err", message);
    await refreshVcs().catch(dropped("the refresh after a history operation"));
    if (run.conflictsDialog && conflictsOf(run.repo).length > 0) {
      historyDialog.set({ kind: "conflicts", repo: run.repo });
    } else {
      notifyWindow({ key: FAILED_KEY, level: "error", title: run.failure, body: message });
      offerLockRemoval(message, () => void runHistory(run), removals);
    }
    return false;
  } finally {
    releaseBusy();
  }
  await refreshVcs().catch(dropped("the refresh after a history operation"));
  const success = run.success(operationOf(run.repo));
  consoleLine("info", success);
  notifyWindow({ level: "info", title: success });
  return true;
}

function busyWarning(): boolean {
  if (vcsState.get().remoteBusy === null) return false;
  notifyWindow({ level: "warning", title: text("vcs.op.busy") });
  return true;
}

// The operation in progress of the current repository, after a refresh; null (with the notice) when
// there is none or not the one asked for.
async function currentOperation(kind?: GitOperationKind): Promise<{ repo: string; op: GitOperationKind } | null> {
  await refreshVcs().catch(dropped("the refresh after a history operation"));
  const repo = vcsState.get().repo;
  const op = repo ? operationOf(repo) : null;
  if (!repo || !op || (kind && op !== kind)) {
    notifyWindow({ level: "warning", title: text(kind ? `vcs.op.none.${operationWord(kind)}` : "vcs.op.none.any") });
    return null;
  }
  return { repo, op };
}

export async function continueOperation(kind?: GitOperationKind): Promise<void> {
  if (busyWarning()) return;
  const current = await currentOperation(kind);
  if (!current) return;
  const { repo, op } = current;
  if (conflictsOf(repo).length > 0) {
    notifyWindow({ level: "warning", title: text("vcs.op.resolveFirst") });
    historyDialog.set({ kind: "conflicts", repo });
    return;
  }
  const word = operationWord(op);
  await runHistory({
    repo,
    request: { op: "continue" },
    progress: text(`vcs.op.continuing.${word}`),
    failure: text("vcs.failed", { title: text("vcs.op.continue", { operation: nounOf(op) }) }),
    success: () => text(`vcs.op.continued.${word}`),
    conflictsDialog: true,
  });
}

export async function abortOperation(kind?: GitOperationKind): Promise<void> {
  if (busyWarning()) return;
  const current = await currentOperation(kind);
  if (!current) return;
  const { repo, op } = current;
  const word = operationWord(op);
  await runHistory({
    repo,
    request: { op: "abort" },
    progress: text(`vcs.op.aborting.${word}`),
    failure: text("vcs.failed", { title: text("vcs.op.abort", { operation: nounOf(op) }) }),
    success: () => text(`vcs.op.aborted.${word}`),
  });
  if (historyDialog.get()?.kind === "conflicts" && !operationOf(repo)) historyDialog.set(null);
}

export async function skipCommit(): Promise<void> {
  if (busyWarning()) return;
  const current = await currentOperation();
  if (!current) return;
  if (current.op !== "rebase" && current.op !== "am") {
    notifyWindow({ level: "warning", title: text("vcs.op.none.rebase") });
    return;
  }
  await runHistory({
    repo: current.repo,
    request: { op: "skip" },
    progress: text("vcs.op.skipping"),
    failure: text("vcs.failed", { title: text("vcs.op.skipCommit") }),
    success: () => text("vcs.op.skipped"),
    conflictsDialog: true,
  });
}

export function openConflictsDialog(repo?: string): void {
  const r = repoOf(repo);
  if (!r || conflictsOf(r).length === 0) {
    notifyWindow({ level: "info", title: text("vcs.conflicts.none") });
    return;
  }
  closeHistoryDialog();
  historyDialog.set({ kind: "conflicts", repo: r });
}

// A commit of the log, as the operations take it.
interface LogPick extends PlanCommit {
  repo: string | null;
}

function whatText(commits: readonly LogPick[]): string {
  if (commits.length === 1)
    return text("vcs.op.commitLabel", { id: shortId(commits[0].id), summary: commits[0].summary });
  return text("vcs.op.commitsLabel", { n: commits.length });
}

function oneRepo(commits: readonly LogPick[]): string | null {
  const repos = new Set(commits.map((c) => repoOf(c.repo)));
  if (repos.size !== 1) return null;
  return [...repos][0];
}

export async function cherryPick(commits: readonly LogPick[], logIds: readonly string[]): Promise<void> {
  const repo = oneRepo(commits);
  if (!repo || commits.length === 0) return;
  await runHistory({
    repo,
    request: { op: "cherryPick", commits: cherryPickOrder(commits, logIds) },
    progress: text("vcs.op.cherryPicking"),
    failure: text("vcs.op.cherryPickFailed"),
    success: () => text("vcs.op.cherryPicked", { what: whatText(commits) }),
    conflictsDialog: true,
  });
}

export async function revertCommits(commits: readonly LogPick[], logIds: readonly string[]): Promise<void> {
  const repo = oneRepo(commits);
  if (!repo || commits.length === 0) return;
  await runHistory({
    repo,
    request: { op: "revert", commits: revertOrder(commits, logIds) },
    progress: text("vcs.op.reverting"),
    failure: text("vcs.op.revertFailed"),
    success: () => text("vcs.op.reverted", { what: whatText(commits) }),
    conflictsDialog: true,
  });
}

export async function runReset(repo: string, target: string, mode: ResetMode, shown: string): Promise<boolean> {
  const head =
    (repo === vcsState.get().repo ? vcsState.get().branch?.head : null) ?? vcsState.get().heads[repo]?.head ?? "HEAD";
  return runHistory({
    repo,
    request: { op: "reset", commit: target, mode },
    progress: text("vcs.reset.progress"),
    failure: text("vcs.reset.failed"),
    success: () => text("vcs.reset.success", { head, to: shown, mode }),
  });
}

export function openResetDialog(request: { repo?: string; commit?: string; summary?: string } = {}): void {
  const repo = repoOf(request.repo);
  if (!repo) return;
  closeHistoryDialog();
  historyDialog.set({
    kind: "reset",
    repo,
    commit: request.commit ? { id: request.commit, summary: request.summary ?? "" } : null,
  });
}

// The branch counts as pushed when it has an upstream that already holds the commit.
async function pushedTo(repo: string, branch: BranchInfo, commit: string): Promise<string | null> {
  if (!branch.upstream) return null;
  if (branch.ahead === 0) return branch.upstream;
  try {
    const outgoing = await vcsOutgoing<PlanCommit>(repo);
    return outgoing.some((c) => c.id === commit) ? null : branch.upstream;
  } catch (e) {
    logFailure(`the outgoing commits of ${repo} could not be read`, e);
    return branch.upstream;
  }
}

function refuse(title: string, message: string): void {
  notifyWindow({ key: FAILED_KEY, level: "error", title, body: message });
}

async function confirmPushed(
  repo: string,
  branch: BranchInfo,
  commit: string,
  title: string,
  what: string,
): Promise<boolean> {
  const upstream = await pushedTo(repo, branch, commit);
  if (upstream === null) return true;
  const answer = await ask({
    title,
    message: text("vcs.rebase.pushedWarning", { upstream: upstream || text("vcs.rebase.theRemote"), what }),
    confirmLabel: text("vcs.rebase.continue"),
    dangerous: true,
  });
  return answer.ok;
}

export async function undoCommit(commit: LogPick): Promise<void> {
  const repo = repoOf(commit.repo);
  if (!repo || busyWarning()) return;
  const title = text("vcs.undo.cannot");
  await refreshVcs().catch(dropped("the refresh after a history operation"));
  const op = operationOf(repo);
  if (op) return refuse(title, text("vcs.undo.problem.operation", { operation: runningWordOf(op) }));
  let branch: BranchInfo;
  try {
    branch = await vcsBranchInfo(repo);
  } catch (e) {
    return refuse(title, errorText(e));
  }
  if (branch.headCommit !== commit.id) return refuse(title, text("vcs.undo.problem.notHead"));
  if (commit.parents.length > 1) return refuse(title, text("vcs.undo.problem.merge"));
  if (commit.parents.length === 0 && branch.head === null)
    return refuse(title, text("vcs.undo.problem.initialDetached"));
  if (!(await confirmPushed(repo, branch, commit.id, text("vcs.undo.title"), text("vcs.undo.what")))) return;
  const result = await runOperation(
    text("vcs.undo.run", { id: shortId(commit.id) }),
    () => vcsUndoCommit(repo, commit.id),
    {
      success: text("vcs.undo.success", { id: shortId(commit.id), summary: commit.summary }),
    },
  );
  if (result.ok && commitState.get().message.trim() === "") {
    commitState.update((s) => ({ ...s, message: result.value.replace(/\s+$/, "") }));
  }
}

type RewriteKind = "editMessage" | "dropCommit" | "dropCommits" | "squashCommits" | "rebase";

// Reads the range a rewrite from `from` takes; null (with the reason shown) when it is refused.
async function prepareRewrite(
  repo: string,
  from: LogPick,
  kind: RewriteKind,
): Promise<{ range: RewriteRange; history: PlanCommit[] } | null> {
  const title = text(`vcs.rebase.cannot.${kind}`);
  if (busyWarning()) return null;
  await refreshVcs().catch(dropped("the refresh after a history operation"));
  const op = operationOf(repo);
  if (op) {
    refuse(title, text("vcs.rebase.inProgress", { operation: runningWordOf(op) }));
    return null;
  }
  let history: PlanCommit[];
  let branch: BranchInfo;
  try {
    const parent = from.parents[0];
    [history, branch] = await Promise.all([
      vcsLog<PlanCommit>(repo, {
        branch: "HEAD",
        path: null,
        author: null,
        text: null,
        range: parent ? `${parent}..HEAD` : null,
        skip: 0,
        limit: 0,
      }),
      vcsBranchInfo(repo),
    ]);
  } catch (e) {
    refuse(title, errorText(e));
    return null;
  }
  const range = rewriteRange(history, from.id);
  if (range === "notInBranch") {
    refuse(title, text("vcs.rebase.notInBranch"));
    return null;
  }
  if (range === "hasMerges") {
    refuse(title, text("vcs.rebase.hasMerges"));
    return null;
  }
  if (!(await confirmPushed(repo, branch, from.id, text(`vcs.rebase.verb.${kind}`), text("vcs.rebase.rewriting"))))
    return null;
  return { range, history };
}

export async function runRebase(
  repo: string,
  base: string | null,
  entries: RebaseEntry[],
  success: string,
): Promise<boolean> {
  return runHistory({
    repo,
    request: { op: "interactiveRebase", base, entries },
    progress: text("vcs.rebase.progress"),
    failure: text("vcs.rebase.failed"),
    success: (after) => (after === "rebase" ? text("vcs.rebase.stopped") : success),
    conflictsDialog: true,
  });
}

export async function editCommitMessage(commit: LogPick): Promise<void> {
  const repo = repoOf(commit.repo);
  if (!repo) return;
  const prepared = await prepareRewrite(repo, commit, "editMessage");
  if (!prepared) return;
  const message = await askText({
    title: text("vcs.rebase.editMessageTitle", { id: shortId(commit.id) }),
    label: text("vcs.rebase.commitMessage"),
    initial: commit.message.replace(/\s+$/, ""),
    confirmLabel: text("vcs.ok"),
  });
  if (message === null || message.trim() === commit.message.trim()) return;
  const { range } = prepared;
  await runRebase(
    repo,
    range.base,
    rewordPlan(range.commits, commit.id, message.trim()),
    text("vcs.rebase.messageChanged", { id: shortId(commit.id) }),
  );
}

// "Don't ask again" on a drop question holds until the window reloads.
let dropQuiet = false;

// The oldest of the selected commits by the log's order.
function oldestOf(commits: readonly LogPick[], logIds: readonly string[]): LogPick {
  const order = cherryPickOrder(commits, logIds);
  return commits.find((c) => c.id === order[0])!;
}

export async function dropCommits(commits: readonly LogPick[], logIds: readonly string[]): Promise<void> {
  const repo = oneRepo(commits);
  if (!repo || commits.length === 0) return;
  const one = commits.length === 1;
  const kind: RewriteKind = one ? "dropCommit" : "dropCommits";
  const title = text(`vcs.rebase.cannot.${kind}`);
  const oldest = oldestOf(commits, logIds);
  const prepared = await prepareRewrite(repo, oldest, kind);
  if (!prepared) return;
  const { range } = prepared;
  const ids = new Set(commits.map((c) => c.id));
  if (!commits.every((c) => range.commits.some((r) => r.id === c.id)))
    return refuse(title, text("vcs.rebase.allOnBranch"));
  if (one && range.commits.length === 1 && range.base === null) return refuse(title, text("vcs.rebase.onlyCommit"));
  if (!one && range.base === null && range.commits.every((c) => ids.has(c.id)))
    return refuse(title, text("vcs.rebase.keepOneOfBranch"));
  if (!dropQuiet) {
    const answer = await ask(
      one
        ? {
            title: text("vcs.rebase.dropCommitTitle"),
            message: text("vcs.rebase.dropCommitBody", { id: shortId(oldest.id), summary: oldest.summary }),
            confirmLabel: text("vcs.rebase.drop"),
            dangerous: true,
            dontAsk: true,
          }
        : {
            title: text("vcs.rebase.dropCommitsTitle"),
            message: text("vcs.rebase.dropCommitsBody", { n: commits.length }),
            confirmLabel: text("vcs.rebase.drop"),
            dangerous: true,
            dontAsk: true,
          },
    );
    if (!answer.ok) return;
    if (answer.dontAsk) dropQuiet = true;
  }
  const success = one
    ? text("vcs.rebase.droppedCommit", { id: shortId(oldest.id) })
    : text("vcs.rebase.droppedCommits", { n: commits.length });
  await runRebase(repo, range.base, dropPlan(range.commits, ids), success);
}

export async function squashCommits(commits: readonly LogPick[], logIds: readonly string[]): Promise<void> {
  const repo = oneRepo(commits);
  if (!repo || commits.length < 2) return;
  const title = text("vcs.rebase.cannot.squashCommits");
  const prepared = await prepareRewrite(repo, oldestOf(commits, logIds), "squashCommits");
  if (!prepared) return;
  const { range } = prepared;
  const ids = new Set(commits.map((c) => c.id));
  if (!commits.every((c) => range.commits.some((r) => r.id === c.id)))
    return refuse(title, text("vcs.rebase.allOnBranch"));
  const message = await askText({
    title: text("vcs.rebase.squashTitle", { n: commits.length }),
    label: text("vcs.rebase.commitMessage"),
    initial: squashMessage(range.commits, ids),
    confirmLabel: text("vcs.rebase.squash"),
  });
  if (message === null || message.trim() === "") return;
  await runRebase(
    repo,
    range.base,
    squashPlan(range.commits, ids, message.trim()),
    text("vcs.rebase.squashed", { n: commits.length }),
  );
}

// Fixup… and Squash Into…: the commit surface opens with the message that autosquash recognises.
export function prepareFixup(commit: LogPick, action: "fixup" | "squash"): void {
  commitState.update((s) => ({ ...s, message: `${action}! ${commit.summary}` }));
  openCommitSurface();
}

export async function interactiveRebaseFrom(commit: LogPick): Promise<void> {
  const repo = repoOf(commit.repo);
  if (!repo) return;
  const prepared = await prepareRewrite(repo, commit, "rebase");
  if (!prepared) return;
  closeHistoryDialog();
  historyDialog.set({ kind: "rebase", repo, range: prepared.range });
}

export function conflictCountText(n: number): string {
  return countText("vcs.conflicts.count", n, { n });
}
