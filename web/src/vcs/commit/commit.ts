// Running a commit: the refusals, the before-commit checks, one `vcs_commit` per repository with the
// staging the inclusion asks for and the partial files' kept hunks, and the push after.
import { dropped, orAbsent } from "../../floor/drops";
import { text } from "../../i18n";
import { errorText } from "../../ipc";
import { Store } from "../../state";
import { vcsBranchInfo, vcsLog, vcsRoots } from "../api";
import { changelists, membership } from "../changes/changelists";
import { commitPlan, inclusionOf, type CommitPlan } from "../inclusion";
import { runOperation } from "../operation";
import { normalisePath, refreshVcs } from "../refresh";
import { commitState, vcsState, type BranchInfo, type CheckProblem, type Inclusion, type StatusRecord } from "../state";
import {
  branchProblems,
  existingFiles,
  fileNameProblem,
  nameProblemOf,
  namedFiles,
  relativeToRoot,
  todoLines,
  todoProblem,
  analysisProblem,
  type TodoItem,
} from "./checks";
import { diffHunks, textAt, workText } from "./fileTexts";
import { EDITOR_CHECKS, editorChecks, type EditorCheck } from "./editorChecks";
import { consoleLine } from "../console/lines";
import { rememberMessage } from "./history";
import { storedExclusions } from "./hunkInclusion";
import { hunkKeys, type LineHunk } from "./hunkKeys";
import { commitSettings, pushDialogDue } from "./settings";
import { vcsCommit, type HunkRange } from "./api";
import { currentPushJob, openPushDialog, pushJob } from "../remote";
import { vcsSettings } from "../settings/store";
import { logFailure, logged, reportFailure, withdrawFromWindow } from "../../floor/notifications";

// What the commit surfaces show beside the message: the box's mark, a refusal, the running flag.
interface CommitRun {
  running: boolean;
  messageMissing: boolean;
  // A refusal of the last commit attempt ("No changes selected for commit" and the like).
  warning: { title: string; body?: string } | null;
  dialogOpen: boolean;
}

export const commitRun = new Store<CommitRun>({
  running: false,
  messageMissing: false,
  warning: null,
  dialogOpen: false,
});

// The changelists decide some defaults: with two or more, files outside the active one stay out.
export function currentPlan(): CommitPlan {
  const root = vcsState.get().root;
  return commitPlan(vcsState.get().status, commitState.get().checks, membership(changelists.get().state, root));
}

// A file's inclusion now: its explicit one, else its default. A path without changes is not included.
export function inclusionNow(
  path: string,
  checks: Readonly<Record<string, Inclusion>> = commitState.get().checks,
): Inclusion {
  const s = vcsState.get();
  const record = s.byPath[normalisePath(path)];
  if (!record) return checks[path] ?? "none";
  return inclusionOf(record, checks, membership(changelists.get().state, s.root));
}

export function mergeInProgress(): boolean {
  const s = vcsState.get();
  const repo = s.repo ?? s.root;
  return s.branch?.operation === "merge" || (repo !== null && s.operations[repo] === "merge");
}

// The button is live when something is included, or when amending, or during a merge.
export function canCommit(plan: CommitPlan, amend: boolean, merge: boolean, running: boolean): boolean {
  return !running && (plan.count > 0 || amend || merge);
}

let amendMemory: AmendMemory | null = null;

// A new first root is another project: what was being written for the old one goes.
function resetForNewRoot(): void {
  amendMemory = null;
  commitState.update((s) => ({
    ...s,
    message: "",
    amend: false,
    checks: {},
    excludedHunks: {},
    selection: [],
    tab: "changes",
    checkProblems: [],
    selectedShelf: null,
  }));
  commitRun.update((r) => ({ ...r, messageMissing: false, warning: null }));
}

// The scope passes through "no repository" while it changes, so the last root seen is kept.
let lastRoot: string | null = null;
vcsState.subscribe(() => {
  const root = vcsState.get().root;
  if (root === null || root === lastRoot) return;
  const changed = lastRoot !== null;
  lastRoot = root;
  if (changed) resetForNewRoot();
});

// ---- pure parts ----

// The hunks a partial file keeps; null when it keeps them all (it is then staged whole).
/** @testOnly */
export function keptHunks(
  hunks: readonly LineHunk[],
  keys: readonly string[],
  excluded: readonly string[],
): HunkRange[] | null {
  const out = new Set(excluded);
  const kept = hunks.filter((_, i) => !out.has(keys[i]));
  if (kept.length === hunks.length) return null;
  return kept.map(({ start, lines, oldStart, oldLines }) => ({ start, lines, oldStart, oldLines }));
}

// A "hunks" file as committed: its kept hunks, or null when it keeps them all and goes in whole.
/** @testOnly */
export function partialOf(
  path: string,
  hunks: readonly LineHunk[],
  newText: string,
  excludedHunks: Readonly<Record<string, readonly string[]>>,
): { path: string; hunks: HunkRange[] } | null {
  const kept = keptHunks(hunks, hunkKeys(hunks, newText), storedExclusions(excludedHunks, path));
  return kept === null ? null : { path, hunks: kept };
}

// The root holding `path`: the longest one that is a prefix of it.
function rootOf(path: string, roots: readonly string[]): string | null {
  let best: string | null = null;
  for (const root of roots) {
    const base = root.endsWith("/") ? root : `${root}/`;
    if ((path === root || path.startsWith(base)) && (best === null || root.length > best.length)) best = root;
  }
  return best;
}

// The repositories to commit in: those of the files, the current one last; the current one alone
// when no file names one.
/** @testOnly */
export function commitRepositories(
  paths: readonly string[],
  roots: readonly string[],
  current: string | null,
): string[] {
  const found: string[] = [];
  for (const p of paths) {
    const r = rootOf(p, roots);
    if (r !== null && !found.includes(r)) found.push(r);
  }
  if (found.length === 0) return current ? [current] : [];
  if (current !== null && found.includes(current)) return [...found.filter((r) => r !== current), current];
  return found;
}

function filesText(n: number): string {
  return text(n === 1 ? "vcs.files.one" : "vcs.files.other", { n });
}

/** @testOnly */
export function successText(files: number, repositories: number, message: string, amend: boolean): string {
  const summary = message
    .split("\n")
    .map((l) => l.trim())
    .find((l) => l !== "");
  return text(amend ? "vcs.commit.amended" : "vcs.commit.committed", {
    files: filesText(files),
    where: repositories > 1 ? text("vcs.commit.inRepos", { n: repositories }) : "",
    summary: summary ? text("vcs.commit.summary", { summary }) : "",
  });
}

// The commit state after a good commit.
function afterCommit(message: string, clearMessage: boolean) {
  const trimmed = message.trim();
  commitState.update((s) => ({
    ...s,
    amend: false,
    checks: {},
    excludedHunks: {},
    checkProblems: [],
    message: clearMessage ? "" : trimmed,
  }));
}

// ---- the commit ----

type PartialFile = NonNullable<ReturnType<typeof partialOf>>;

async function branchOf(repo: string): Promise<BranchInfo | null> {
  const s = vcsState.get();
  if (s.branch && (s.repo === repo || (s.repo === null && s.root === repo))) return s.branch;
  try {
    return await vcsBranchInfo(repo);
  } catch (e) {
    logFailure(`the branch of ${repo} could not be read`, e);
    return null;
  }
}

// Roots and current repository, read from the back end while the state has none yet.
export async function scopeRoots(): Promise<{ roots: string[]; repo: string | null; first: string | null }> {
  const s = vcsState.get();
  if (s.roots.length > 0) return { roots: s.roots, repo: s.repo ?? s.roots[0], first: s.root ?? s.roots[0] };
  try {
    const roots = (await vcsRoots()).map((r) => r.root);
    return { roots, repo: roots[0] ?? null, first: roots[0] ?? null };
  } catch (e) {
    logFailure("the repositories could not be read", e);
    return { roots: [], repo: null, first: null };
  }
}

function recordsOf(paths: readonly string[]): StatusRecord[] {
  const byPath = new Map(vcsState.get().status.map((r) => [r.path, r] as const));
  return paths.map((p) => byPath.get(p)).filter((r): r is StatusRecord => r !== undefined);
}

async function todoItems(
  records: readonly StatusRecord[],
  roots: readonly string[],
  amend: boolean,
): Promise<TodoItem[]> {
  const items: TodoItem[] = [];
  for (const r of records) {
    const root = rootOf(r.path, roots);
    if (!root) continue;
    try {
      const base = amend ? textAt(r.path, "HEAD~1").catch(orAbsent(null)) : textAt(r.path, "HEAD");
      const [before, now] = await Promise.all([base, workText(root, r.relPath)]);
      const hunks = await diffHunks(before ?? "", now);
      for (const t of todoLines(now, hunks)) items.push({ path: r.relPath, ...t });
    } catch (e) {
      // A file the check cannot read is skipped.
      logFailure(`the to-do check skipped ${r.relPath}`, e);
    }
  }
  return items;
}

const CHECK_NAMES: Record<EditorCheck, string> = {
  optimizeImports: "vcs.checks.optimizeImportsShort",
  cleanup: "vcs.checks.cleanupShort",
  reformat: "vcs.checks.reformatShort",
};

// The editor's checks the settings turn on, over every file in turn; what fails is told in the
// console and the file committed as it is. Then every document is saved.
async function runEditorChecks(records: readonly StatusRecord[], roots: readonly string[]): Promise<void> {
  const checks = editorChecks.get();
  const settings = commitSettings.get();
  const on = EDITOR_CHECKS.filter((c) => settings[c]);
  if (!checks || on.length === 0 || records.length === 0) return;
  consoleLine("info", text("vcs.checks.before", { list: on.map((c) => text(CHECK_NAMES[c])).join(", ") }));
  for (const r of records) {
    const root = rootOf(r.path, roots);
    if (!root) continue;
    for (const check of on) {
      try {
        await checks.run(root, r.relPath, check);
      } catch (e) {
        consoleLine(
          "err",
          text("vcs.checks.skipped", { check: text(CHECK_NAMES[check]), file: r.relPath, why: errorText(e) }),
        );
      }
    }
  }
  await checks.saveAll();
}

async function beforeCommitChecks(
  plan: CommitPlan,
  repos: readonly string[],
  roots: readonly string[],
  first: string | null,
  amend: boolean,
): Promise<CheckProblem[]> {
  const problems: CheckProblem[] = [];
  const seen = new Set<string>();
  for (const repo of repos)
    for (const p of branchProblems(await branchOf(repo)))
      if (!seen.has(p.title)) {
        seen.add(p.title);
        problems.push(p);
      }
  const files = existingFiles(recordsOf([...new Set([...plan.files, ...plan.stage, ...plan.partial])]));
  const named = fileNameProblem(namedFiles(files).map((r) => relativeToRoot(r, first)));
  if (named) problems.push(nameProblemOf(named));
  await runEditorChecks(files, roots);
  const analysis = editorChecks.get();
  if (commitSettings.get().analyzeCode && analysis?.diagnostics) {
    const counts = files.flatMap((r) => {
      const root = rootOf(r.path, roots);
      return root ? [analysis.diagnostics!(root, r.relPath)] : [];
    });
    const problem = analysisProblem(counts, analysis.review);
    if (problem) problems.push(problem);
  }
  if (commitSettings.get().checkTodo) {
    const todo = todoProblem(await todoItems(files, roots, amend));
    if (todo) problems.push(todo);
  }
  return problems;
}

async function partialFiles(
  paths: readonly string[],
  roots: readonly string[],
): Promise<{ partial: PartialFile[]; whole: string[] }> {
  const partial: PartialFile[] = [];
  const whole: string[] = [];
  const excludedHunks = commitState.get().excludedHunks;
  for (const r of recordsOf(paths)) {
    const root = rootOf(r.path, roots);
    if (!root) throw new Error(text("vcs.commit.noReader", { path: r.relPath }));
    const [head, now] = await Promise.all([textAt(r.path, "HEAD"), workText(root, r.relPath)]);
    const hunks = await diffHunks(head ?? "", now);
    const file = partialOf(r.path, hunks, now, excludedHunks);
    if (file === null) whole.push(r.path);
    else partial.push(file);
  }
  return { partial, whole };
}

function warn(title: string, body?: string): void {
  commitRun.update((r) => ({ ...r, warning: { title, body } }));
}

export function clearCommitMarks(): void {
  commitRun.update((r) => (r.messageMissing || r.warning ? { ...r, messageMissing: false, warning: null } : r));
}

// Commit (and push, when asked) what the inclusion says. Answers whether a commit was made.
export async function runCommit(push = false): Promise<boolean> {
  if (commitRun.get().running) return false;
  const start = commitState.get();
  if (start.message.trim() === "" && !start.amend) {
    commitRun.update((r) => ({ ...r, messageMissing: true, warning: null }));
    commitState.update((s) => ({ ...s, focusTick: s.focusTick + 1 }));
    return false;
  }
  commitRun.update((r) => ({ ...r, running: true, messageMissing: false, warning: null }));
  try {
    return await commitSteps(push);
  } catch (e) {
    warn(text("vcs.failed", { title: text(commitState.get().amend ? "vcs.op.amend" : "vcs.op.commit") }), errorText(e));
    return false;
  } finally {
    commitRun.update((r) => ({ ...r, running: false }));
  }
}

async function commitSteps(push: boolean): Promise<boolean> {
  await refreshVcs().catch(dropped("the refresh after a commit"));
  const plan = currentPlan();
  const { amend } = commitState.get();
  if (plan.count === 0 && !amend && !mergeInProgress()) {
    warn(text("vcs.commit.noChanges"));
    return false;
  }
  if (plan.conflicted.length > 0) {
    const names = recordsOf(plan.conflicted).map((r) => r.relPath);
    warn(text("vcs.commit.resolveConflicts"), names.join(", "));
    return false;
  }
  const { roots, repo: current, first } = await scopeRoots();
  const repos = commitRepositories([...plan.files, ...plan.stage, ...plan.partial], roots, current);
  if (repos.length === 0) {
    warn(text("vcs.commit.noScope"));
    return false;
  }

  if (commitState.get().checkProblems.length === 0) {
    const problems = await beforeCommitChecks(plan, repos, roots, first, amend);
    if (problems.length > 0) {
      commitState.update((s) => ({ ...s, checkProblems: problems }));
      return false;
    }
  }

  const { partial, whole } = await partialFiles(plan.partial, roots);
  const state = commitState.get();
  const message = state.message;
  const title = text(state.amend ? "vcs.op.amend" : "vcs.op.commit");
  const stage = [...plan.stage, ...whole];
  const author = state.author.trim();
  // A commit in the same repositories has one outcome on the message line.
  const key = `vcs.outcome:commit:${repos.join("\u0000")}`;
  const result = await runOperation(
    title,
    async () => {
      // Each commit stages and unstages its own repository's files in a copy of the index, so one
      // that fails leaves the index as it was; files of a repository that commits nothing stay.
      for (const repo of repos) {
        const mine = <T>(items: readonly T[], pathOf: (item: T) => string) =>
          items.filter((item) => {
            const root = rootOf(pathOf(item), roots);
            return root === repo || (repos.length === 1 && root === null);
          });
        await vcsCommit(
          repo,
          message,
          {
            amend: state.amend,
            signOff: state.signOff,
            author: author || null,
            runHooks: state.runHooks,
            partial: repos.length === 1 ? partial : mine(partial, (f) => f.path),
          },
          { stage: mine(stage, (p) => p), unstage: mine(plan.unstage, (p) => p) },
        );
      }
      // Before the success is told and the status read again.
      rememberMessage(first, message);
      afterCommit(message, commitSettings.get().clearInitialMessage);
    },
    { success: successText(plan.count, repos.length, message, state.amend), handlesFailure: true, key },
  );
  if (!result.ok) {
    // Shown beside the buttons, where an earlier commit's success no longer stands beside it; the
    // message, inclusion and amend flag stay for another try.
    if (!result.cancelled) {
      withdrawFromWindow(key);
      warn(text("vcs.failed", { title }), errorText(result.error));
    }
    return false;
  }
  if (push) await pushAfterCommit(repos, current);
  return true;
}

// Pushes the current branch at once, unless the push dialog is due (or several repositories were
// committed, which "Push Commits" lists together).
async function pushAfterCommit(repos: readonly string[], current: string | null): Promise<void> {
  const repo = current ?? repos[0];
  // Without the branch the push dialog asks.
  const branch = await vcsBranchInfo(repo).catch(logged(`the branch of ${repo} could not be read`, null));
  const settings = vcsSettings.get();
  if (
    repos.length > 1 ||
    branch === null ||
    branch.head === null ||
    pushDialogDue(branch.head, branch.upstream, {
      showPushDialog: settings["git.showPushDialog"],
      pushDialogOnlyProtected: settings["git.pushDialogOnlyProtected"],
      protectedBranches: settings["git.protectedBranches"],
    })
  ) {
    openPushDialog(repos.length > 1 ? {} : { repo });
    return;
  }
  await pushJob(currentPushJob(repo, branch.head, branch.upstream, { force: false, setUpstream: false, tags: null }));
}

// Amend on: HEAD's message replaces the one typed (which goes to the history); off: the typed one
// comes back while the box still holds HEAD's.
interface AmendMemory {
  typed: string;
  head: string;
}

/** @testOnly */
export function amendOn(
  message: string,
  headMessage: string,
): { message: string; memory: AmendMemory | null; toHistory: string | null } {
  const head = headMessage.replace(/\s+$/, "");
  if (head === message) return { message, memory: null, toHistory: null };
  return { message: head, memory: { typed: message, head }, toHistory: message.trim() === "" ? null : message };
}

/** @testOnly */
export function amendOff(message: string, memory: AmendMemory | null): string {
  return memory && message === memory.head ? memory.typed : message;
}

export async function setAmend(on: boolean): Promise<void> {
  commitState.update((s) => ({ ...s, amend: on, checkProblems: [] }));
  if (!on) {
    const restored = amendOff(commitState.get().message, amendMemory);
    amendMemory = null;
    commitState.update((s) => ({ ...s, message: restored }));
    return;
  }
  const { repo, first } = await scopeRoots();
  if (!repo) return;
  let head: string;
  try {
    const commits = await vcsLog<{ message: string }>(repo, { branch: "HEAD", skip: 0, limit: 1 });
    if (commits.length === 0) return;
    head = commits[0].message;
  } catch (e) {
    reportFailure(text("vcs.amend.messageUnreadable"), e);
    return;
  }
  if (!commitState.get().amend) return;
  const next = amendOn(commitState.get().message, head);
  if (next.memory === null) return;
  if (next.toHistory) rememberMessage(first, next.toHistory);
  amendMemory = next.memory;
  commitState.update((s) => ({ ...s, message: next.message, focusTick: s.focusTick + 1 }));
}
