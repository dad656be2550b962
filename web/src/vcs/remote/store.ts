// The open dialog of the network operations, the force-push question and git's waiting questions.
import { Store } from "../../state";
import type { AskpassPrompt } from "./model";

export interface PushRequest {
  repo?: string;
  // Another local branch than the current one.
  branch?: string;
  // Push only up to this commit.
  revision?: string;
}

type RemoteDialog =
  | { kind: "update" }
  | { kind: "pull"; repo: string }
  | { kind: "push"; request: PushRequest }
  | { kind: "pushMulti" }
  | { kind: "remotes"; repo: string };

export const remoteDialog = new Store<RemoteDialog | null>(null);

export interface ForceQuestion {
  target: string;
  answer(proceed: boolean, silent: boolean): void;
}

export const forceQuestion = new Store<ForceQuestion | null>(null);

export const askpassQueue = new Store<AskpassPrompt[]>([]);
