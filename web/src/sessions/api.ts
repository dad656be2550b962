// The agent-session commands and events as this window uses them: start a thread's agent, type
// into it, end it, and follow its output and its end.
import { invoke, subscribe, type UnlistenFn } from "../ipc";

export interface SessionStarted {
  sessionId: string | null;
}

export interface SessionOutput {
  threadId: string;
  data: string;
  sentAt: number;
}

export interface SessionEnd {
  threadId: string;
  code: number | null;
}

export function sessionStart(threadId: string, cols: number, rows: number): Promise<SessionStarted> {
  return invoke("session_start", { threadId, size: { cols, rows } }) as Promise<SessionStarted>;
}

export async function sessionWrite(threadId: string, data: string, prompt?: string): Promise<void> {
  await invoke("session_write", prompt === undefined ? { threadId, data } : { threadId, data, prompt: { text: prompt, via: "user" } });
}

export async function sessionKill(threadId: string): Promise<void> {
  await invoke("session_kill", { threadId });
}

export function onSessionOutput(handler: (output: SessionOutput) => void): UnlistenFn {
  return subscribe<SessionOutput>("session_output", (r) => handler(r.payload));
}

// The agent ended, or its launch failed.
export function onSessionEnd(handler: (end: SessionEnd) => void): UnlistenFn {
  const offs = [
    subscribe<SessionEnd>("session_exit", (r) => handler(r.payload)),
    subscribe<SessionEnd>("session_launch_failed", (r) => handler(r.payload)),
  ];
  return () => offs.forEach((off) => off());
}
