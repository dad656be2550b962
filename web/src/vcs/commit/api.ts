// The commit's own back-end call.
import { invoke } from "../../ipc";
import type { HunkRange } from "./commit";

export interface CommitOptions {
  amend: boolean;
  signOff: boolean;
  author: string | null;
  runHooks: boolean;
  partial: { path: string; hunks: HunkRange[] }[];
}

export const vcsCommit = (repo: string, message: string, options: CommitOptions) =>
  invoke<string>("vcs_commit", { repo, message, options });
