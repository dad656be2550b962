// The commit's own back-end call.
import { invoke } from "../../ipc";

// A hunk of a partially committed file, in the new and the old text.
export interface HunkRange {
  start: number;
  lines: number;
  oldStart: number;
  oldLines: number;
}

interface CommitOptions {
  amend: boolean;
  signOff: boolean;
  author: string | null;
  runHooks: boolean;
  partial: { path: string; hunks: HunkRange[] }[];
}

// The files the commit puts into the index whole and takes out of it first. Both happen in a copy
// of the index that only the commit uses: a commit that fails leaves the index as it was.
interface CommitStaging {
  stage: string[];
  unstage: string[];
}

export const vcsCommit = (
  repo: string,
  message: string,
  options: CommitOptions,
  staging: CommitStaging = { stage: [], unstage: [] },
) => invoke<string>("vcs_commit", { repo, message, options, stage: staging.stage, unstage: staging.unstage });
