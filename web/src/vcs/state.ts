// The window's version-control state: what every Commit and Git view reads. The refresh that fills
// it lives in ./refresh, the operation runner and console in ./operation.
import { Store } from "../state";
import { logFailure } from "../floor/notifications";
import { keepPerScope } from "../floor/viewScope";

export type FileStatus = "added" | "modified" | "deleted" | "renamed" | "untracked" | "ignored" | "conflicted";

export interface StatusRecord {
  path: string;
  relPath: string;
  staged: FileStatus | null;
  unstaged: FileStatus | null;
  renamedFrom: string | null;
}

export interface RootInfo {
  root: string;
  head: string | null;
  headCommit: string | null;
  operation: string | null;
}

export type GitOperationKind = "rebase" | "merge" | "cherry-pick" | "revert" | "am";

export interface BranchInfo {
  head: string | null;
  headCommit: string | null;
  upstream: string | null;
  ahead: number;
  behind: number;
  operation: GitOperationKind | null;
}

export interface FailedRoot {
  root: string;
  message: string;
}

export interface VcsState {
  available: boolean;
  root: string | null;
  roots: string[];
  repo: string | null;
  operations: Record<string, string | null>;
  heads: Record<string, { head: string | null; headCommit: string | null }>;
  status: StatusRecord[];
  statusLoaded: boolean;
  byPath: Record<string, StatusRecord>;
  // Repositories whose status could not be read: shown with their error, never as "no changes".
  failed: FailedRoot[];
  branch: BranchInfo | null;
  branches: unknown[];
  branchesLoaded: boolean;
  stashes: unknown[];
  stashesLoaded: boolean;
  version: number;
  loading: boolean;
  error: string | null;
  remoteBusy: string | null;
}

export const EMPTY_VCS_STATE: VcsState = {
  available: false,
  root: null,
  roots: [],
  repo: null,
  operations: {},
  heads: {},
  status: [],
  statusLoaded: false,
  byPath: {},
  failed: [],
  branch: null,
  branches: [],
  branchesLoaded: false,
  stashes: [],
  stashesLoaded: false,
  version: 0,
  loading: false,
  error: null,
  remoteBusy: null,
};

export const vcsState = new Store<VcsState>(EMPTY_VCS_STATE);

export type DisplayKind = FileStatus;
export type StatusGroup = "conflicts" | "unversioned" | "changes";

export function displayKind(r: Pick<StatusRecord, "staged" | "unstaged">): DisplayKind | null {
  const { staged, unstaged } = r;
  if (staged === "conflicted" || unstaged === "conflicted") return "conflicted";
  if (unstaged === "untracked" && !staged) return "untracked";
  if (unstaged === "ignored") return "ignored";
  // Staged as added, then deleted in the working tree: still committed as an addition, so it is
  // shown as added rather than hidden.
  if (staged === "added") return "added";
  if (staged === "deleted" || unstaged === "deleted") return "deleted";
  if (staged === "renamed") return "renamed";
  if (staged || unstaged) return "modified";
  return null;
}

export function statusGroup(r: Pick<StatusRecord, "staged" | "unstaged">): StatusGroup | null {
  const kind = displayKind(r);
  if (kind === "conflicted") return "conflicts";
  if (kind === "untracked") return "unversioned";
  if (kind === null || kind === "ignored") return null;
  return "changes";
}

export const KIND_COLOUR: Record<DisplayKind, string> = {
  modified: "var(--tk-vcs-modified)",
  renamed: "var(--tk-vcs-modified)",
  added: "var(--tk-vcs-added)",
  deleted: "var(--tk-vcs-deleted)",
  untracked: "var(--tk-vcs-untracked)",
  ignored: "var(--tk-vcs-ignored)",
  conflicted: "var(--tk-vcs-conflict)",
};

export const KIND_TEXT_KEY: Record<DisplayKind, string> = {
  modified: "vcs.kind.modified",
  renamed: "vcs.kind.renamed",
  added: "vcs.kind.added",
  deleted: "vcs.kind.deleted",
  untracked: "vcs.kind.untracked",
  ignored: "vcs.kind.ignored",
  conflicted: "vcs.kind.conflicted",
};

// What goes into the next commit for one file.
export type Inclusion = "all" | "none" | "staged" | "hunks";

export interface CheckProblem {
  title: string;
  text: string;
  details?: { label: string; run(): void };
}

export interface CommitState {
  message: string;
  amend: boolean;
  signOff: boolean;
  author: string;
  runHooks: boolean;
  groupByDir: boolean;
  // Explicit inclusions; a path without one has the default of its group (see ./inclusion).
  checks: Record<string, Inclusion>;
  excludedHunks: Record<string, string[]>;
  selection: string[];
  focusTick: number;
  historyTick: number;
  tab: "changes" | "stashes" | "shelf";
  checkProblems: CheckProblem[];
  selectedShelf: string | null;
}

const GROUP_BY_DIR_KEY = "tarnwick.vcs.groupByDir";

function storedGroupByDir(): boolean {
  try {
    return globalThis.localStorage?.getItem(GROUP_BY_DIR_KEY) === "true";
  } catch {
    return false;
  }
}

/** @testOnly */
export function initialCommitState(): CommitState {
  return {
    message: "",
    amend: false,
    signOff: false,
    author: "",
    runHooks: true,
    groupByDir: storedGroupByDir(),
    checks: {},
    excludedHunks: {},
    selection: [],
    focusTick: 0,
    historyTick: 0,
    tab: "changes",
    checkProblems: [],
    selectedShelf: null,
  };
}

export const commitState = new Store<CommitState>(initialCommitState());

export function setGroupByDir(on: boolean): void {
  try {
    globalThis.localStorage?.setItem(GROUP_BY_DIR_KEY, on ? "true" : "false");
  } catch (error) {
    // A page without storage keeps the choice for this session only.
    logFailure("the group-by-folder choice could not be stored", error);
  }
  commitState.update((s) => ({ ...s, groupByDir: on }));
}

// The Commit and Git windows: panels of the project window until the tool-window frame takes them.
export interface LogTabSpec {
  id: string;
  kind: "history" | "branch";
  target: string;
  repo: string | null;
}

export interface DiffTabSpec {
  id: string;
  // The file compared; `rev` null compares HEAD (or the index when `staged`) with the working tree.
  path: string;
  repo: string | null;
  rev: string | null;
  staged: boolean;
  title: string;
  // A comparison: the left side's path when the file was renamed since `rev`, and the right side's
  // revision (absent or null: the working tree).
  oldPath?: string | null;
  toRev?: string | null;
  // A commit's whole diff rather than one file.
  sha?: string | null;
  // Two files of the worktrees, side by side: `path` is the right one.
  files?: { left: string; right: string } | null;
}

interface VcsWindows {
  commitShown: boolean;
  gitShown: boolean;
  // "localChanges", "log", "console", or a log or diff tab's id.
  gitTab: string;
  logTabs: LogTabSpec[];
  diffTabs: DiffTabSpec[];
}

export const vcsWindows = new Store<VcsWindows>({
  commitShown: false,
  gitShown: false,
  gitTab: "log",
  logTabs: [],
  diffTabs: [],
});

// Whether the Git window shows one of its diff tabs.
const onDiffTab = (w: VcsWindows) => w.diffTabs.some((t) => t.id === w.gitTab);

// The diff tabs belong to the thread they were opened in (its repositories): another thread shows
// its own, and the first's come back with it. The log's tabs start again with the repositories
// (log/logStore.ts); a tab of the window's own stays chosen.
keepPerScope(
  vcsWindows,
  { gitTab: null as string | null, diffTabs: [] as DiffTabSpec[] },
  {
    take: (w) => ({ gitTab: onDiffTab(w) ? w.gitTab : null, diffTabs: w.diffTabs }),
    put: (w, p) => ({ ...w, gitTab: p.gitTab ?? (onDiffTab(w) ? "log" : w.gitTab), diffTabs: p.diffTabs }),
  },
);

export function showGitTab(tab: string): void {
  vcsWindows.update((w) => ({ ...w, gitShown: true, gitTab: tab }));
}

export function openDiffTab(spec: Omit<DiffTabSpec, "id">): string {
  const same = vcsWindows
    .get()
    .diffTabs.find(
      (t) =>
        t.path === spec.path &&
        t.rev === spec.rev &&
        t.staged === spec.staged &&
        t.repo === spec.repo &&
        (t.toRev ?? null) === (spec.toRev ?? null) &&
        (t.sha ?? null) === (spec.sha ?? null) &&
        (t.files?.left ?? null) === (spec.files?.left ?? null),
    );
  const id = same?.id ?? `diff:${diffCounter++}`;
  vcsWindows.update((w) => ({
    ...w,
    gitShown: true,
    gitTab: id,
    diffTabs: same ? w.diffTabs : [...w.diffTabs, { ...spec, id }],
  }));
  return id;
}

let diffCounter = 1;

export function closeGitTab(id: string): void {
  vcsWindows.update((w) => ({
    ...w,
    gitTab: w.gitTab === id ? "log" : w.gitTab,
    logTabs: w.logTabs.filter((t) => t.id !== id),
    diffTabs: w.diffTabs.filter((t) => t.id !== id),
  }));
}
