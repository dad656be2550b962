// The back-end calls of the diff view, the comparisons and the annotations besides the shared ones.
import { invoke } from "../../ipc";
import type { BlameLine } from "./blame";
import type { ComparedFile, PathsComparison } from "./compareModel";

// git's patch of the file: the index against the working tree, or HEAD against the index when staged.
export const vcsDiffText = (path: string, staged: boolean) => invoke<string>("vcs_diff_text", { path, staged });

export const vcsStageHunks = (
  path: string,
  hunks: number[],
  shown: { start: number; lines: number; oldStart: number; oldLines: number; oldText: string }[],
) => invoke<null>("vcs_stage_hunks", { path, hunks, shown });

export const vcsBlame = (path: string, from: { text?: string; revision?: string }) =>
  invoke<BlameLine[]>("vcs_blame", { path, ...from });

// A worktree file's patch as the thread's git view gives it (path relative to the root).
export const gitDiffFile = (root: string, path: string, staged: boolean) =>
  invoke<{ diff: string }>("git_diff_file", { root, path, staged });

export const gitCommitDiff = (root: string, sha: string) => invoke<{ diff: string }>("git_commit_diff", { root, sha });

export interface ComparisonScope {
  repositories: string[];
  skippedPaths: string[];
  singleFile: boolean;
}

export const vcsCompareScope = (paths: readonly string[]) => invoke<ComparisonScope>("vcs_compare_scope", { paths });

export const vcsComparePaths = (
  paths: readonly string[],
  revision: string,
  repositories: readonly string[] | null,
  request: number,
) => invoke<PathsComparison>("vcs_compare_paths", { paths, revision, repositories, request });

export interface ChangedFile {
  path: string;
  kind: ComparedFile["kind"];
  oldPath: string | null;
}

export const vcsDiffRevisions = (repo: string, from: string, to: string) =>
  invoke<ChangedFile[]>("vcs_diff_revisions", { repo, from, to });
export const vcsDiffWithWorktree = (repo: string, rev: string) =>
  invoke<ChangedFile[]>("vcs_diff_with_worktree", { repo, rev });
