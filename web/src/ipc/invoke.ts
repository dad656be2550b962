// The command call: POST /__ipc/invoke with {cmd, label, args}. 200 answers the result; 400 answers
// {error} with the application error or the shell's text; anything else is the shell's own failure.

import { Channel, hasChannel } from "./channel";
import { ipcContext, tokenHeader } from "./context";
import { ensureEventStream } from "./events";

export type Args = Record<string, unknown>;

async function readJson(response: Response): Promise<unknown> {
  const text = await response.text();
  if (text === "") return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

export async function invoke<T = unknown>(cmd: string, args: Args = {}): Promise<T> {
  const ctx = ipcContext();
  // Channel messages travel on the event stream: it must be live before the command can send any.
  if (hasChannel(args)) await ensureEventStream();
  const response = await ctx.fetch(`${ctx.baseUrl}/__ipc/invoke`, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...tokenHeader() },
    body: JSON.stringify({ cmd, label: ctx.label, args }),
  });
  const body = await readJson(response);
  if (response.status === 200) return body as T;
  if (response.status === 400 && body && typeof body === "object" && "error" in body) {
    throw (body as { error: unknown }).error;
  }
  const detail = typeof body === "string" ? body : body === null ? "" : JSON.stringify(body);
  throw new Error(`${cmd}: ${response.status} ${response.statusText}${detail ? `: ${detail}` : ""}`.trim());
}

// A call that streams: creates the channel, hands it the caller's callback and passes it under `name`
// (onOutput, onProgress or onEvent).
export function invokeWithChannel<T = unknown, M = unknown>(
  cmd: string,
  args: Args,
  name: "onOutput" | "onProgress" | "onEvent",
  onMessage: (message: M) => void,
): Promise<T> {
  const channel = new Channel<M>(onMessage);
  return invoke<T>(cmd, { ...args, [name]: channel });
}

// Sends an event to every window.
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke("__emit", payload === undefined ? { event } : { event, payload });
}

// Sends an event to the window with that label.
export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await invoke("__emit", payload === undefined ? { event, target } : { event, payload, target });
}

// The same two for callers that do not wait on the message; one that did not arrive is logged.
export function broadcast(event: string, payload?: unknown): void {
  emit(event, payload).catch((e: unknown) => console.warn(`[tarnwick] the event ${event} was not sent:`, e));
}

export function send(target: string, event: string, payload?: unknown): void {
  emitTo(target, event, payload).catch((e: unknown) =>
    console.warn(`[tarnwick] the event ${event} was not sent to ${target}:`, e),
  );
}
