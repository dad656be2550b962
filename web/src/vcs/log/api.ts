// The back-end calls of the log besides the shared ones: the files of commits, patches, and the user
// identity.
import { invoke } from "../../ipc";
import { vcsCreatePatch } from "../shelf/api";

export interface RawFile {
  path: string;
  oldPath: string | null;
  kind: string;
  before?: string | null;
  after?: string | null;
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

// The changes of `commits` (oldest first) as one patch; `reverse` undoes them, newest first.
export function commitsPatch(repo: string | null, commits: string[], reverse: boolean): Promise<string> {
  return vcsCreatePatch(repo, { from: "commits", commits, reverse });
}

// A document of the thread, for the text a revision gives back (the open editor follows it).
