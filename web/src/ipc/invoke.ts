// The command call: POST /__ipc/invoke with {cmd, label, args}. 200 answers the result; 400 answers
// {error} with the application error or the shell's text; anything else is the shell's own failure.

import { Channel, channelsSentNow, hasChannel } from "./channel";
import { postAside, type Answered } from "./aside";
import { fetchReplaced, ipcContext, tokenHeader } from "./context";
import { ensureEventStream } from "./events";
import { takeEarlyAnswer } from "./early";
import { keptAnswer } from "./kept";

export type Args = Record<string, unknown>;

interface InvokeOptions {
  // Aborted once the caller no longer needs the answer: the back end is told (a command that waits
  // on a peer then stops what it asked of it, as a language server's request is cancelled), and the
  // call rejects with the signal's reason.
  signal?: AbortSignal;
}

// The answer's body as JSON; the text itself when it is not JSON, null when empty.
function parsed(text: string): unknown {
  if (text === "") return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

// The window's first calls, started with the page's script before its views exist: each is sent
// once, and the first later call with the very same body takes its answer instead of sending it
// again. One not taken is let go a while after it answered, so no late caller gets an old answer.
// The application's commands among them go out together in one request (`__calls`): each request
// costs the page's thread a while, and the window waits on all of them before its first screen.
// Each is kept with the context it went out under: a call under another back end asks it again.
const FIRST_CALL_KEPT_MS = 5000;
const firstCalls = new Map<string, { context: object; sent: Promise<unknown> }>();
let recordingFirstCalls = false;

interface HeldCall {
  cmd: string;
  args: Args;
  body: string;
  done: (value: unknown) => void;
  fail: (error: unknown) => void;
}
let held: HeldCall[] | null = null;

export function startFirstCalls<R>(run: () => R): R {
  recordingFirstCalls = true;
  try {
    return callTogether(run);
  } finally {
    recordingFirstCalls = false;
  }
}

// The calls `run` makes before it returns go out together in one request, as the first calls do
// (without being kept for a later caller); once `sendWhen` has settled when it is given.
export function callTogether<R>(run: () => R, sendWhen?: Promise<unknown>): R {
  if (held) return run();
  const calls: HeldCall[] = [];
  held = calls;
  try {
    return run();
  } finally {
    held = null;
    const send = () => sendTogether(calls);
    if (sendWhen) void sendWhen.then(send, send);
    else send();
  }
}

// The shell's own commands ("__emit") are not carried by `__calls`.
const goesTogether = (cmd: string) => !cmd.startsWith("__");

function hold<T>(cmd: string, args: Args, body: string, calls: HeldCall[]): Promise<T> {
  return new Promise<T>((done, fail) => {
    calls.push({ cmd, args, body, done: done as (value: unknown) => void, fail });
  });
}

function sendTogether(calls: HeldCall[]): void {
  if (calls.length === 0) return;
  if (calls.length === 1) {
    const [{ cmd, args, body, done, fail }] = calls;
    post(cmd, args, body).then(done, fail);
    return;
  }
  const args = { calls: calls.map(({ cmd, args }) => ({ cmd, args })) };
  post<unknown>("__calls", args, requestBody("__calls", args)).then(
    (answers) => {
      calls.forEach(({ cmd, done, fail }, i) => {
        const answer: unknown = Array.isArray(answers) ? answers[i] : undefined;
        if (answer && typeof answer === "object" && "ok" in answer) done(answer.ok);
        else if (answer && typeof answer === "object" && "error" in answer) fail(answer.error);
        else fail(new Error(`${cmd}: no answer among the calls sent together`));
      });
    },
    (error: unknown) => calls.forEach(({ fail }) => fail(error)),
  );
}

function requestBody(cmd: string, args: Args): string {
  return JSON.stringify({ cmd, label: ipcContext().label, args });
}

export function invoke<T = unknown>(cmd: string, args: Args = {}, options: InvokeOptions = {}): Promise<T> {
  let body: string;
  try {
    body = requestBody(cmd, args);
  } catch (e) {
    return Promise.reject(e);
  }
  if (options.signal) return post<T>(cmd, args, body, true, false, options.signal);
  const first = firstCalls.get(body);
  if (first) {
    firstCalls.delete(body);
    if (first.context === ipcContext()) return first.sent as Promise<T>;
  }
  const together = goesTogether(cmd) && !hasChannel(args) ? held : null;
  const sent = together ? hold<T>(cmd, args, body, together) : post<T>(cmd, args, body);
  if (recordingFirstCalls && !hasChannel(args)) {
    firstCalls.set(body, { context: ipcContext(), sent });
    const forget = () =>
      setTimeout(() => firstCalls.get(body)?.sent === sent && firstCalls.delete(body), FIRST_CALL_KEPT_MS);
    sent.then(forget, forget);
  }
  return sent;
}

// A command whose answer the caller does not need, settled as soon as its status is in: the back end
// answers once it has carried the command out (a terminal's next key waits for its last write's
// settling). A refusal's body is read as for `invoke`. `aside`: sent from a worker where the page
// can (aside.ts), for the calls made while the user types.
export async function invokeDone(cmd: string, args: Args = {}, aside = false): Promise<void> {
  await post<unknown>(cmd, args, requestBody(cmd, args), false, aside);
}

// The ids a call that may be taken back carries on a request (the socket numbers its own).
let nextCallId = 1 + Math.floor(Math.random() * 0x3fffffff);

async function post<T>(
  cmd: string,
  args: Args,
  body: string,
  readAnswer = true,
  aside = false,
  signal?: AbortSignal,
  // How a 200's body is handed over: read as JSON, as the text it is, or (a text-first answer) as its
  // text's lines, folded as they are cut by a fold of the caller's (made anew for each read), and
  // the JSON after them.
  form: "json" | "text" | (() => LinesFold<unknown>) = "json",
): Promise<T> {
  const ctx = ipcContext();
  // Channel messages travel on the event stream: it must be live before the command can send any.
  if (hasChannel(args)) {
    await ensureEventStream();
    channelsSentNow(args);
  }
  const url = `${ctx.baseUrl}/__ipc/invoke`;
  // The answer may come apart from the request (kept.ts).
  const headers = { "Content-Type": "application/json", "X-Tarnwick-Park": "1", ...tokenHeader() };
  const request = async (text: string): Promise<Answered> => {
    const response = await ctx.fetch(url, { method: "POST", headers, body: text });
    if (response.status === 200 && !readAnswer) {
      // Let go unread: reading the body is a task of its own for the page. Left alone, the load would
      // stay open, its buffers held, until the answer is collected.
      response.body?.cancel().catch((e: unknown) => console.warn(`[tarnwick] the answer of ${cmd} was not let go:`, e));
      return { status: 200, statusText: response.statusText, text: null };
    }
    if (response.status !== 200 || form === "json")
      return { status: response.status, statusText: response.statusText, text: await response.text() };
    if (typeof form === "function" && response.body) {
      const read = await readTextLines(response.body, form());
      return { status: 200, statusText: response.statusText, text: read.json, lines: read };
    }
    // Decoded whole once it is in: read as text, the body is decoded as it comes and joined at its
    // end, which for a large file's text costs more.
    return { status: 200, statusText: response.statusText, text: textDecoder().decode(await response.arrayBuffer()) };
  };
  // A call that may be taken back names an id; until its answer is in, an abort sends `__cancel`
  // with it and rejects with the signal's reason.
  if (signal?.aborted) throw signal.reason;
  const callId = signal ? nextCallId++ : 0;
  const sentBody = signal ? `{"id":${callId},${body.slice(1)}` : body;
  const send = (): Promise<Answered> => request(sentBody);
  const early = readAnswer && !signal ? takeEarlyAnswer(body) : undefined;
  const sent = early
    ? early.catch(send)
    : (aside && !readAnswer && !fetchReplaced() && postAside(url, headers, sentBody, send)) || send();
  // An answer that took a while comes apart from its request, which no longer holds a connection.
  const answered = sent.then((answer) => keptAnswer(ctx, answer, signal));
  let takeBack = () => {};
  const abandoned = signal
    ? new Promise<never>((_, reject) => {
        takeBack = () => {
          reject(signal.reason);
          invoke("__cancel", { id: callId }).catch((e: unknown) =>
            console.warn(`[tarnwick] ${cmd} was not taken back:`, e),
          );
        };
        signal.addEventListener("abort", takeBack, { once: true });
      })
    : null;
  let got: Answered;
  try {
    got = await (abandoned ? Promise.race([answered, abandoned]) : answered);
  } finally {
    signal?.removeEventListener("abort", takeBack);
  }
  const { status, statusText, text } = got;
  // A kept answer comes as text.
  if (status === 200 && typeof form === "function") return (got.lines ?? textLinesOf(text ?? "", form())) as T;
  if (status === 200 && text === null) return undefined as T;
  if (status === 200 && form === "text") return (text ?? "") as T;
  const answer = parsed(text ?? "");
  if (status === 200) return answer as T;
  if ((status === 400 || status === 413) && answer && typeof answer === "object" && "error" in answer) {
    throw (answer as { error: unknown }).error;
  }
  const detail = typeof answer === "string" ? answer : answer === null ? "" : JSON.stringify(answer);
  throw new Error(`${cmd}: ${status} ${statusText}${detail ? `: ${detail}` : ""}`.trim());
}

// A command whose answer carries a long text before its JSON (`textFirst`, as doc_open offers): the
// text as it stands, never decoded as JSON, then from the last line break (JSON text holds none) the
// JSON. Sent alone: calls sent together are answered as JSON each.
export async function invokeTextFirst<T extends object>(cmd: string, args: Args): Promise<T & { text: string }> {
  const sent = { ...args, textFirst: true };
  const answer = await post<string>(cmd, sent, requestBody(cmd, sent), true, false, undefined, "text");
  const end = answer.lastIndexOf("\n");
  if (end < 0) throw new Error(`${cmd}: the answer holds no JSON after its text`);
  return { ...(JSON.parse(answer.slice(end + 1)) as T), text: answer.slice(0, end) };
}

// What a text-first answer's lines are made into as they are cut, while the rest of the body is on
// its way: `add` takes each run of whole lines in order (the array is the fold's to keep or change),
// `done` gives what was made of them all.
export interface LinesFold<R> {
  add(lines: string[]): void;
  done(): R;
}

// The lines kept as they come, in one array: the form CodeMirror's Text.of takes.
function linesKept(): LinesFold<string[]> {
  const parts: string[][] = [];
  return {
    add: (lines) => void parts.push(lines),
    done: () => (parts.length === 1 ? parts[0] : parts.flat()),
  };
}

// The same with the text as its lines, cut once as it is read and handed to a fold of `fold`'s as
// they are cut (by default kept in one array).
export async function invokeTextLines<T extends object, R = string[]>(
  cmd: string,
  args: Args,
  fold: () => LinesFold<R> = linesKept as unknown as () => LinesFold<R>,
): Promise<T & { lines: R }> {
  const sent = { ...args, textFirst: true };
  const { lines, json } = await post<TextLines<R>>(cmd, sent, requestBody(cmd, sent), true, false, undefined, fold);
  if (json === null) throw new Error(`${cmd}: the answer holds no JSON after its text`);
  return { ...(JSON.parse(json) as T), lines };
}

interface TextLines<R = unknown> {
  lines: R;
  // Null when no line feed ends the text.
  json: string | null;
}

// The text-first answer's text is the file's with its own mark taken off: a U+FEFF that starts it is
// the text's, not a mark the decoder may drop.
const textDecoder = () => new TextDecoder("utf-8", { ignoreBOM: true });

function textLinesOf<R>(text: string, fold: LinesFold<R>): TextLines<R> {
  const end = text.lastIndexOf("\n");
  if (end >= 0) fold.add(text.slice(0, end).split("\n"));
  return { lines: fold.done(), json: end < 0 ? null : text.slice(end + 1) };
}

// A text-first body read as it comes: each piece decoded and cut at its line feeds as it arrives,
// while the rest is still on its way (a body read whole is copied into one buffer at its end and
// decoded after), so that the whole text is never one string and the bytes are let go as they go.
async function readTextLines<R>(body: ReadableStream<Uint8Array>, fold: LinesFold<R>): Promise<TextLines<R>> {
  const decoder = textDecoder();
  // Each piece's whole lines go to the fold; the first continues the line the piece before ended
  // in, the last goes on in the next piece.
  let rest = "";
  let cut = false;
  const take = (piece: string) => {
    const lines = piece.split("\n");
    lines[0] = rest + lines[0];
    rest = lines.pop() ?? "";
    if (lines.length === 0) return;
    cut = true;
    fold.add(lines);
  };
  for await (const bytes of bodyPieces(body)) take(decoder.decode(bytes, { stream: true }));
  // What the decoder holds of a character the bytes end inside.
  take(decoder.decode());
  return { lines: fold.done(), json: cut ? rest : null };
}

// The bytes a body's reader is handed at a time, where it takes a buffer of the page's own.
const PIECE_BYTES = 1 << 20;

// A reader that fills buffers of the page's own, or null for a stream that is not one of bytes.
function readerWithBuffers(body: ReadableStream<Uint8Array>): ReadableStreamBYOBReader | null {
  try {
    return body.getReader({ mode: "byob" });
  } catch {
    return null;
  }
}

// A body's pieces, each to be used before the next is asked for. Where the stream takes buffers
// (a fetched body's does) they are read into one buffer used again and again, so that a large
// answer leaves no trail of buffers for the collector; else they are taken as they come.
async function* bodyPieces(body: ReadableStream<Uint8Array>): AsyncGenerator<Uint8Array> {
  const own = readerWithBuffers(body);
  if (!own) {
    const reader = body.getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      yield value;
    }
  }
  let buffer = new ArrayBuffer(PIECE_BYTES);
  for (;;) {
    const { done, value } = await own.read(new Uint8Array(buffer));
    if (done || !value) return;
    yield value;
    buffer = value.buffer;
  }
}

// A call that streams: creates the channel, hands it the caller's callback and passes it under `name`
// (onOutput, onProgress or onEvent).
export function invokeWithChannel<T = unknown, M = unknown>(
  cmd: string,
  args: Args,
  name: "onOutput" | "onProgress" | "onEvent",
  onMessage: (message: M) => void,
  // For a command that ends its channel before it answers: the answer and the messages travel
  // apart, so the answer waits for the last message (two seconds at most).
  { drained = false }: { drained?: boolean } = {},
): Promise<T> {
  const channel = new Channel<M>(onMessage);
  const answer = invoke<T>(cmd, { ...args, [name]: channel });
  if (!drained) return answer;
  const ended = new Promise<void>((resolve) => channel.onClose(resolve));
  const settled = () => Promise.race([ended, new Promise<void>((resolve) => setTimeout(resolve, 2000))]);
  return answer.then(
    async (value) => {
      await settled();
      return value;
    },
    async (e: unknown) => {
      await settled();
      throw e;
    },
  );
}

// Sends an event to every window.
/** @testOnly */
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
