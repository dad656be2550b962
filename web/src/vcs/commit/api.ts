// The commit's own back-end calls: the commit itself and the push right after it.
import { invoke, invokeWithChannel } from "../../ipc";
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

export interface PushOperation {
  op: "push";
  force_with_lease: boolean;
  set_upstream: boolean;
  tags: null;
}

// Git's output lines go to `onOutput` while it runs; `request` cancels it.
export const vcsRemotePush = (repo: string, request: number, op: PushOperation, onOutput: (line: string) => void) =>
  invokeWithChannel("vcs_remote", { repo, request, op }, "onOutput", onOutput);
