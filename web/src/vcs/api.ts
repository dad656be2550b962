// The back-end calls that several version-control views share: roots, branch information, branches
// and tags, the log, staging, file texts at a revision, hunks between two texts, and the change
// event. The views' own calls stay in their folder's api.ts.
import { invoke, subscribe, type UnlistenFn } from "../ipc";
import type { BranchInfo, RootInfo } from "./state";
import type { LineHunk } from "./commit/hunkKeys";

export interface BranchRecord {
  name: string;
  remote: boolean;
  current: boolean;
  upstream: string | null;
  ahead: number;
  behind: number;
  commit: string;
}

interface LogQuery {
  branch: string | null;
  path?: string | null;
  author?: string | null;
  text?: string | null;
  range?: string | null;
  skip: number;
  limit: number;
}

export const vcsRoots = () => invoke<RootInfo[]>("vcs_roots");
export const vcsBranchInfo = (repo: string) => invoke<BranchInfo>("vcs_branch_info", { repo });
export const vcsBranches = (repo: string) => invoke<BranchRecord[]>("vcs_branches", { repo });
export const vcsTags = (repo: string) => invoke<string[]>("vcs_tags", { repo });
export const vcsLog = <T>(repo: string, query: LogQuery) => invoke<T[]>("vcs_log", { repo, query });
// The commits of HEAD its upstream does not have yet.
export const vcsOutgoing = <T>(repo: string) =>
  vcsLog<T>(repo, { branch: "HEAD", path: null, author: null, text: null, range: "@{u}..HEAD", skip: 0, limit: 0 });

export const vcsStage = (paths: readonly string[]) => invoke("vcs_stage", { paths });
export const vcsUnstage = (paths: readonly string[]) => invoke("vcs_unstage", { paths });

// The file at a revision ("HEAD", a commit, ":0" for the index); null when it does not exist there.
export const vcsFileAt = (path: string, rev: string) => invoke<string | null>("vcs_file_at", { path, rev });
export const vcsDiffHunks = (oldText: string, newText: string) =>
  invoke<LineHunk[]>("vcs_diff_hunks", { oldText, newText });

export const editorCancel = (request: number) => invoke<void>("editor_cancel", { request });
export const onVcsChanged = (handler: () => void): UnlistenFn => subscribe("vcs_changed", () => handler());

// A repository's index.lock: null when there is none; `stale` when a crash left it (it may then be
// removed), otherwise `reason` says why it stays.
// A live process that holds the lock (a git, its editor or hook, or one that has it open).
interface LockHolder {
  pid: number;
  command: string;
}

export interface IndexLock {
  lock: string;
  // No live process holds it: it may be removed.
  stale: boolean;
  reason: string;
  holders?: LockHolder[];
}

const repoArgs = (repo: string | null) => (repo ? { repo } : {});
export const vcsIndexLock = (repo: string | null) => invoke<IndexLock | null>("vcs_index_lock", repoArgs(repo));
export const vcsIndexLockRemove = (repo: string | null) => invoke("vcs_index_lock_remove", repoArgs(repo));
