// The commit's own back-end call.
import { invoke } from "../../ipc";

// A hunk of a partially committed file, in the new and the old text.
export interface HunkRange {
  start: number;
  lines: number;
  oldStart: number;
  oldLines: number;
}

export interface CommitOptions {
  amend: boolean;
  signOff: boolean;
  author: string | null;
  runHooks: boolean;
  partial: { path: string; hunks: HunkRange[] }[];
}

export const vcsCommit = (repo: string, message: string, options: CommitOptions) =>
  invoke<string>("vcs_commit", { repo, message, options });
