// The move of a governance repository to the coordination server: its start, and the events that
// report each step and the end.
import { invoke, subscribe, type UnlistenFn } from "../ipc";

export interface MoveStarted {
  root: string;
  operationId: string;
}

// `sha256` is the digest of a token an administrator registers; the token itself never travels.
export interface MoveStepEvent {
  root: string;
  operationId: string;
  step: string;
  outcome: string;
  path?: string;
  detail?: string;
  sha256?: string;
  scope?: string;
  refusal?: string;
}

// `outcome` is `moved`, `waiting` or a failure.
export interface MoveFinishedEvent {
  root: string;
  operationId: string;
  outcome: string;
  failedStep?: string;
}

export const stellwortMoveStart = (projectId: string, stellwortUrl: string) =>
  invoke<MoveStarted>("stellwort_move_start", { projectId, stellwortUrl });

export const onMoveStep = (handler: (event: MoveStepEvent) => void): UnlistenFn =>
  subscribe<MoveStepEvent>("stellwort_move_step", (r) => handler(r.payload));
export const onMoveFinished = (handler: (event: MoveFinishedEvent) => void): UnlistenFn =>
  subscribe<MoveFinishedEvent>("stellwort_move_finished", (r) => handler(r.payload));
