// The back-end calls of the log: commits, their files, branches, tags and the user identity.
import { invoke } from "../../ipc";
import type { BranchInfo, RootInfo } from "../state";
import type { PageQuery, RawCommit } from "./model";

export interface BranchRecord {
  name: string;
  remote: boolean;
  current: boolean;
  upstream: string | null;
  ahead: number;
  behind: number;
  commit: string;
}

export interface RawFile {
  path: string;
  oldPath: string | null;
  kind: string;
  before?: string | null;
  after?: string | null;
}

// The short form: one revision or a range, no other filter.
export interface ShortQuery {
  branch: string | null;
  path: null;
  author: null;
  text: null;
  range: string | null;
  skip: 0;
  limit: number;
}

export function readLog(repo: string, query: PageQuery | ShortQuery): Promise<RawCommit[]> {
  return invoke<RawCommit[]>("vcs_log", { repo, query });
}

export function readBranches(repo: string): Promise<BranchRecord[]> {
  return invoke<BranchRecord[]>("vcs_branches", { repo });
}

export function readTags(repo: string): Promise<string[]> {
  return invoke<string[]>("vcs_tags", { repo });
}

export function readBranchInfo(repo: string): Promise<BranchInfo> {
  return invoke<BranchInfo>("vcs_branch_info", { repo });
}

export function readConfig(repo: string, key: string): Promise<string | null> {
  return invoke<string | null>("vcs_config_get", { repo, key });
}

export function readCommitFiles(repo: string | null, commit: string): Promise<RawFile[]> {
  return invoke<RawFile[]>("vcs_commit_files", { repo, commit });
}

// `commits` oldest first.
export function readCommitsChanges(repo: string | null, commits: string[]): Promise<RawFile[]> {
  return invoke<RawFile[]>("vcs_commits_changes", { repo, commits });
}

export function readRoots(): Promise<RootInfo[]> {
  return invoke<RootInfo[]>("vcs_roots");
}

// The changes of `commits` (oldest first) as one patch; `reverse` undoes them, newest first.
export function commitsPatch(repo: string | null, commits: string[], reverse: boolean): Promise<string> {
  return invoke<string>("vcs_create_patch", { repo, source: { from: "commits", commits, reverse } });
}

export function applyPatch(repo: string | null, patch: string): Promise<{ applied: string[]; conflicts: string[] }> {
  return invoke<{ applied: string[]; conflicts: string[] }>("vcs_apply_patch", { repo, patch });
}
