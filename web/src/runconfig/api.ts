// The run configurations' commands, their processes and builds, and the events they answer with.
import { invoke, invokeDone, invokeWithChannel, pageKey, subscribe, type UnlistenFn } from "../ipc";
import type { ListedRoot, RunConfig } from "./record";
import type { BuildSummary } from "./texts";

export async function listRunConfigs(threadId: string): Promise<ListedRoot[]> {
  const answer = await invoke<{ roots?: ListedRoot[] }>("runconfig_configs", { threadId });
  return Array.isArray(answer?.roots) ? answer.roots : [];
}

export function saveRunConfigs(threadId: string, root: string, configs: RunConfig[], removedDetectedIds: string[]) {
  return invoke<void>("runconfig_save", { threadId, root, configs, removedDetectedIds });
}

export function saveRunTemplates(threadId: string, root: string, templates: RunConfig[]) {
  return invoke<void>("runconfig_save_templates", { threadId, root, templates });
}

/** @testOnly */
export interface FsChanged {
  threadId: string;
  created?: string[];
  modified?: string[];
  removed?: string[];
}

export function onFsChanged(handler: (changed: FsChanged) => void): UnlistenFn {
  return subscribe<FsChanged>("fs_changed", (r) => handler(r.payload));
}

interface StartedRun {
  id: number;
  pty: boolean;
}

export function runConfigStart(
  threadId: string,
  config: RunConfig,
  onOutput: (chunk: { kind: "stdout" | "stderr" | "system"; text: string }) => void,
): Promise<StartedRun> {
  return invokeWithChannel<StartedRun, { kind: "stdout" | "stderr" | "system"; text: string }>(
    "runconfig_start",
    { threadId, config },
    "onOutput",
    onOutput,
  );
}

export const runConfigStop = (runId: number) => invoke<void>("runconfig_stop", { runId });
// Sent from the sender worker, as a Terminal pane's keys are: a key typed beside a flood costs the
// page's thread no request of its own.
export const runConfigStdin = (runId: number, data: string) => invokeDone("runconfig_stdin", { runId, data }, true);
// Credit for a terminal's output the page has drawn (0: it follows from now on; `leave`: it stops
// following for now), under this page's key; sent from the sender worker, its answer let go unread, as
// a flood grants every two megabytes.
export const runConfigOutputCredit = (runId: number, units: number, leave = false) =>
  invokeDone("runconfig_output_credit", { runId, units, page: pageKey(), leave }, true);
export const runConfigCloseStdin = (runId: number) => invoke<void>("runconfig_close_stdin", { runId });
export const runConfigResize = (runId: number, cols: number, rows: number) =>
  invoke<void>("runconfig_resize", { runId, cols, rows });

export interface RunExited {
  runId: number;
  code: number | null;
  stopped: boolean;
}

export function onRunConfigExited(handler: (exit: RunExited) => void): UnlistenFn {
  return subscribe<RunExited>("runconfig_exited", (r) => handler(r.payload));
}

export interface BuildMessage {
  root: string;
  file: string | null;
  line: number | null;
  column: number | null;
  severity: "error" | "warning" | "info";
  text: string;
}

export type BuildEvent =
  | { type: "started"; root: string; tool: string }
  | { type: "step"; root: string; title: string; command: string }
  | { type: "output"; root: string; text: string }
  | { type: "message"; message: BuildMessage }
  | { type: "progress"; root: string; fraction: number | null; text: string };

// The summary waits for the last output line: the answer and the channel travel apart, and on a
// busy machine the answer came first and the window showed the summary under a cut output.
export function buildRun(threadId: string, rebuild: boolean, onEvent: (event: BuildEvent) => void) {
  return invokeWithChannel<BuildSummary, BuildEvent>("build_run", { threadId, rebuild }, "onEvent", onEvent, {
    drained: true,
  });
}

export const buildCancel = (threadId: string) => invoke<void>("build_cancel", { threadId });
