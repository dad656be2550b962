// The back-end calls of the network operations, the remotes and git's credential questions.
import { invoke, invokeWithChannel, subscribe, type UnlistenFn } from "../../ipc";
import type { RemoteOp } from "./model";

export interface RemoteRecord {
  name: string;
  url: string;
}

export type RemoteEdit =
  | { op: "add"; name: string; url: string }
  // Without `url` the configured one stays.
  | { op: "edit"; name: string; new_name: string; url?: string }
  | { op: "remove"; name: string };

// Git's output lines go to `onOutput` while it runs; `request` cancels it.
export const vcsRemote = (repo: string, request: number, op: RemoteOp, onOutput: (line: string) => void) =>
  invokeWithChannel<null, string>("vcs_remote", { repo, request, op }, "onOutput", onOutput);

export const vcsRemotes = (repo: string) => invoke<RemoteRecord[]>("vcs_remotes", { repo });
export const vcsEditRemote = (repo: string, edit: RemoteEdit) => invoke<null>("vcs_edit_remote", { repo, edit });
export const vcsAskpassAnswer = (id: number, answer: string, remember: boolean) =>
  invoke<null>("vcs_askpass_answer", { id, answer, remember });

export const onAskpass = (handler: (payload: unknown) => void): UnlistenFn =>
  subscribe("vcs_askpass", (record) => handler(record.payload));
