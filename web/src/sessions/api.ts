// The agent-session commands and events as this window uses them: starting, restarting, stopping and
// resizing a thread's agent, typing into it, its output and end, its status and marks.
import { gitStatus } from "../governance/api";
import {
  ensureEventStream,
  invoke,
  invokeDone,
  onFileDrop as ipcOnFileDrop,
  onStreamReopened as ipcOnStreamReopened,
  pageKey,
  subscribe,
  type UnlistenFn,
} from "../ipc";

// Files dropped on the window from outside, with where they fell.
export const onFileDrop = (handler: Parameters<typeof ipcOnFileDrop>[0]) => ipcOnFileDrop(handler);
import { fsList as listFolder } from "../ipc/files";
import type { Prompt } from "./input";

export interface TermSize {
  cols: number;
  rows: number;
}

export async function sessionStart(threadId: string, size: TermSize, profileId?: string): Promise<void> {
  await invoke("session_start", profileId === undefined ? { threadId, size } : { threadId, profileId, size });
}

export async function sessionRestart(threadId: string, profileId: string, size: TermSize | null): Promise<void> {
  await invoke("session_restart", size ? { threadId, profileId, size } : { threadId, profileId });
}

export async function sessionKill(threadId: string): Promise<void> {
  await invoke("session_kill", { threadId });
}

export async function sessionResize(threadId: string, size: TermSize): Promise<void> {
  await invoke("session_resize", { threadId, ...size });
}

// Credit for output the view has drawn (0: it follows the session's output from now on; `leave`: it
// stops following for now), under this page's key. Sent from a worker where the page can, its answer
// let go unread: a flood grants every megabyte or so, and each call made and answered on the page's
// thread is taken from drawing.
export async function sessionOutputCredit(threadId: string, units: number, leave = false): Promise<void> {
  await invokeDone("session_output_credit", { threadId, units, page: pageKey(), leave }, true);
}

// Asks for the session's kept output and modes, which come to this window as a `session_replay` event
// in order with the output.
export async function sessionReplay(threadId: string): Promise<void> {
  await invoke("session_replay", { threadId });
}

export async function sessionWrite(threadId: string, data: string, prompt?: Prompt): Promise<void> {
  await invoke("session_write", prompt ? { threadId, data, prompt } : { threadId, data });
}

export async function sessionsStopped(): Promise<string[]> {
  const answer = await invoke("sessions_stopped");
  return Array.isArray(answer) ? answer.filter((id): id is string => typeof id === "string") : [];
}

export interface SessionAgents {
  // Threads whose session runs without its agent.
  absent: string[];
  // Sessions running now, with the profile each was started with.
  running: { threadId: string; profileId: string }[];
}

export async function sessionAgents(): Promise<SessionAgents> {
  const answer = await invoke<{ absent?: unknown; running?: unknown }>("session_agents");
  const absent = Array.isArray(answer?.absent)
    ? answer.absent.filter((id): id is string => typeof id === "string")
    : [];
  const running = Array.isArray(answer?.running)
    ? answer.running.filter(
        (r): r is { threadId: string; profileId: string } =>
          !!r && typeof r.threadId === "string" && typeof r.profileId === "string",
      )
    : [];
  return { absent, running };
}

export type SessionStatus = Record<string, unknown> & {
  model?: string;
  contextUsed?: number;
  contextSize?: number;
  workMs?: number;
};

export async function sessionStatusGet(threadId: string): Promise<SessionStatus | null> {
  const answer = await invoke("session_status_get", { threadId });
  return answer && typeof answer === "object" ? (answer as SessionStatus) : null;
}

export async function requestHistoryCount(threadId: string): Promise<number> {
  const answer = await invoke<{ entries?: unknown[] }[] | { sessions?: { entries?: unknown[] }[] }>(
    "request_history_load",
    { threadId },
  );
  const sessions = Array.isArray(answer) ? answer : Array.isArray(answer?.sessions) ? answer.sessions : [];
  return sessions.reduce((n, s) => n + (Array.isArray(s?.entries) ? s.entries.length : 0), 0);
}

export async function termStartDir(threadId: string | null): Promise<string> {
  const answer = await invoke("term_start_dir", { threadId });
  return typeof answer === "string" ? answer : "";
}

export interface SessionOutput {
  threadId: string;
  data: string;
  sentAt?: number;
  // The text's UTF-8 bytes and its UTF-16 units, where the event stream carried it as bytes.
  bytes?: Uint8Array;
  units?: number;
}

export interface SessionEnd {
  threadId: string;
  code: number | null;
}

// The one subscription to every thread's output; the page routes it by thread.
export function onSessionOutput(handler: (output: SessionOutput) => void): UnlistenFn {
  return subscribe<SessionOutput>("session_output", (r) => handler(r.payload));
}

interface SessionReplay {
  threadId: string;
  data: string;
}

// The window's event stream opened again after one that ended: the output sent between the two
// never came. Told before any of the new stream's events.
export const onStreamReopened = (watcher: () => void): UnlistenFn => ipcOnStreamReopened(watcher);

export function onSessionReplay(handler: (replay: SessionReplay) => void): UnlistenFn {
  return subscribe<SessionReplay>("session_replay", (r) => handler(r.payload));
}

export function onSessionExit(handler: (end: SessionEnd) => void): UnlistenFn {
  return subscribe<SessionEnd>("session_exit", (r) => handler(r.payload));
}

export function onSessionLaunchFailed(handler: (end: SessionEnd) => void): UnlistenFn {
  return subscribe<SessionEnd>("session_launch_failed", (r) => handler(r.payload));
}

export function onSessionStatus(handler: (change: { threadId: string; status: SessionStatus }) => void): UnlistenFn {
  return subscribe<{ threadId: string; status: SessionStatus }>("agent_session_status_changed", (r) =>
    handler(r.payload),
  );
}

export function onPromptSubmitted(handler: (threadId: string) => void): UnlistenFn {
  const offs = [
    subscribe<{ threadId: string }>("session_prompt_submitted", (r) => handler(r.payload.threadId)),
    subscribe<{ threadId: string }>("session_delivered", (r) => handler(r.payload.threadId)),
  ];
  return () => offs.forEach((off) => off());
}

type MarkName = "waiting" | "working" | "error";

// The agent's marks as they change: waiting, working, error, and whether it has a process at all.
export function onAgentMarks(handler: (threadId: string, mark: MarkName | "absent", on: boolean) => void): UnlistenFn {
  const offs = [
    subscribe<{ threadId: string; waiting: boolean }>("agent_waiting_changed", (r) =>
      handler(r.payload.threadId, "waiting", r.payload.waiting === true),
    ),
    subscribe<{ threadId: string; working: boolean }>("agent_working_changed", (r) =>
      handler(r.payload.threadId, "working", r.payload.working === true),
    ),
    subscribe<{ threadId: string; error: boolean }>("agent_error_changed", (r) =>
      handler(r.payload.threadId, "error", r.payload.error === true),
    ),
    subscribe<{ threadId: string; present: boolean }>("session_agent_changed", (r) =>
      handler(r.payload.threadId, "absent", r.payload.present === false),
    ),
  ];
  return () => offs.forEach((off) => off());
}

interface AgentMarkEntry {
  threadId: string;
  waiting?: boolean;
  working?: boolean;
  error?: boolean;
}

export async function agentMarks(): Promise<AgentMarkEntry[]> {
  const answer = await invoke<{ marks?: unknown }>("agent_marks");
  return Array.isArray(answer?.marks) ? (answer.marks as AgentMarkEntry[]) : [];
}

// Resolves once the window's event stream is live, so no event subscribed before is missed.
export function ensureSessionEvents(): Promise<void> {
  return ensureEventStream();
}

// --- What the composer and the application type into a session ---

interface RequestRecord {
  text: string;
  via: string;
}

// What the session's writer did with a text: submitted; held while the agent starts (`cause`
// "starting") or shows its start-up question ("question"); written but not read in time, so no Enter
// followed ("unread"); or nothing written, as an earlier paste stands unsubmitted and the program
// cannot tell what the agent's input line holds ("unsure"). `unrecognised`: the start-up gate ended
// on its deadline without recognising the agent's prompt.
export interface SendAnswer {
  outcome: "submitted" | "held" | "unread" | "unsure";
  cause: "starting" | "question" | null;
  unrecognised: boolean;
}

function sendAnswer(answer: Partial<SendAnswer> | null, fallback: SendAnswer["outcome"]): SendAnswer {
  const outcome = answer?.outcome;
  const cause = answer?.cause;
  return {
    outcome:
      outcome === "submitted" || outcome === "held" || outcome === "unread" || outcome === "unsure"
        ? outcome
        : fallback,
    cause: cause === "starting" || cause === "question" ? cause : null,
    unrecognised: answer?.unrecognised === true,
  };
}

export interface SendOptions {
  prompt?: RequestRecord;
  request?: RequestRecord;
  // The user's message: kept with the session while it is held.
  keep?: boolean;
  // An earlier paste stands unsubmitted: its Enter alone, or the text again whole.
  again?: "enter" | "whole";
}

// Hands the text (a bracketed paste or one plain line, without its Enter) to the session's writer.
export async function sessionSend(threadId: string, text: string, options: SendOptions = {}): Promise<SendAnswer> {
  const answer = await invoke<Partial<SendAnswer> | null>("session_send", { threadId, text, ...options });
  return sendAnswer(answer, "unread");
}

// The message the program kept for a session, sent (or held again) once a new session started.
export function onInputAnswers(
  handler: (p: { threadId: string; text: string; answer: SendAnswer }) => void,
): UnlistenFn {
  return subscribe<Partial<SendAnswer> & { threadId: string; text: string }>("session_input_answer", (r) =>
    handler({ threadId: r.payload.threadId, text: r.payload.text, answer: sendAnswer(r.payload, "unread") }),
  );
}

export function requestHistoryLoad(threadId: string): Promise<unknown> {
  return invoke("request_history_load", { threadId });
}

export function onRequestEvents(
  delivered: (p: { threadId: string; text: string; at: string }) => void,
  submitted: (p: { threadId: string; text: string; at: string; source?: string }) => void,
): UnlistenFn {
  const offs = [
    subscribe<{ threadId: string; text: string; at: string }>("session_delivered", (r) => delivered(r.payload)),
    subscribe<{ threadId: string; text: string; at: string; source?: string }>("session_prompt_submitted", (r) =>
      submitted(r.payload),
    ),
  ];
  return () => offs.forEach((off) => off());
}

export async function sessionDeliverHeld(threadId: string): Promise<void> {
  await invoke("session_deliver_held", { threadId });
}

interface HeldPayload {
  threadId: string;
  via: string;
  cause: string;
  detail?: unknown;
  elapsedMs?: unknown;
}

export function onDeliveryHolds(held: (p: HeldPayload) => void, cleared: (threadId: string) => void): UnlistenFn {
  const offs = [
    subscribe<HeldPayload>("session_delivery_held", (r) => held(r.payload)),
    subscribe<{ threadId: string }>("session_delivery_open", (r) => cleared(r.payload.threadId)),
    subscribe<{ threadId: string }>("session_exit", (r) => cleared(r.payload.threadId)),
  ];
  return () => offs.forEach((off) => off());
}

// The guide's path, empty when it cannot be resolved.
export async function tarnwickGuide(): Promise<string> {
  const answer = await invoke("tarnwick_guide");
  return typeof answer === "string" ? answer : "";
}

// The rule an agent of a project that coordinates on the stellwort server follows; null for others.
export async function stellwortRule(threadId: string): Promise<string | null> {
  const answer = await invoke("stellwort_rule", { threadId });
  return typeof answer === "string" ? answer : null;
}

// The governance model has no back-end row yet: until it lands it answers nothing, which the thread
// prompt reads as "not known".
export async function governanceLanguage(_root: string): Promise<string | null> {
  return null;
}

// The file commands of the documents area have no back-end rows yet: no folder listing (no "@"
// matches), no previews and no clipboard file list until they land.
export async function fsList(threadId: string, root: string, path: string): Promise<{ name: string; dir: boolean }[]> {
  const entries = await listFolder(threadId, root, path);
  return (Array.isArray(entries) ? entries : []).map((e) => ({ name: e.name, dir: e.isDir }));
}

// The number of files with changes, staged or not, in the repository at `root`.
export async function changedFileCount(root: string): Promise<number> {
  const answer = await gitStatus(root);
  const paths = new Set<string>();
  for (const list of [answer?.staged, answer?.unstaged])
    if (Array.isArray(list))
      for (const entry of list) {
        const path = (entry as { path?: unknown } | null)?.path;
        if (typeof path === "string") paths.add(path);
      }
  return paths.size;
}

export function onGitStatusChanged(handler: (root: string) => void): UnlistenFn {
  return subscribe<string | { root?: string }>("git_status_changed", (r) =>
    handler(typeof r.payload === "string" ? r.payload : (r.payload?.root ?? "")),
  );
}
