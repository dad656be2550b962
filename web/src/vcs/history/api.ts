// The history operations' own back-end calls.
import { invoke, invokeWithChannel } from "../../ipc";
import type { HistoryRequest } from "./plan";

// Git's output lines go to `onOutput` while it runs; `request` cancels it.
export const vcsOperation = (repo: string, request: number, op: HistoryRequest, onOutput: (line: string) => void) =>
  invokeWithChannel<void, string>("vcs_operation", { repo, request, op }, "onOutput", onOutput);

// Answers the undone commit's message.
export const vcsUndoCommit = (repo: string, commit: string) => invoke<string>("vcs_undo_commit", { repo, commit });
