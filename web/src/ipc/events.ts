// The window's event stream (GET /__ipc/events?label=L): one long response that carries the events
// for this window and the messages of its channels, in binary frames (frames.ts), where a session's
// output comes as bytes; a stream the back end answers as server-sent events is read as those.
// Opened on first use, reopened after a drop while anyone still listens.

import { deliverChannelFrame, isLiveChannel, resumeChannelsAfterGap, type ChannelFrame } from "./channel";
import { ipcContext, tokenHeader } from "./context";
import { takeEarlyStream } from "./early";
import { SseParser, type SseMessage } from "./sse";
import {
  FRAME_CHANNEL,
  FRAME_CHANNEL_TEXT,
  FRAME_EVENT,
  FRAME_OUTPUT,
  FRAME_READY,
  channelTextFrame,
  FrameParser,
  frameText,
  outputPayload,
  type Frame,
} from "./frames";
import { nextTask } from "./nextTask";

/** @testOnly */
export interface EventRecord<T = unknown> {
  event: string;
  payload: T;
  // The window label it was sent to; absent when it went to every window.
  target?: string;
}

type EventHandler<T = unknown> = (record: EventRecord<T>) => void;
export type UnlistenFn = () => void;

interface Subscriber {
  handler: EventHandler<unknown>;
  // Only events addressed to this window, not broadcasts.
  hereOnly: boolean;
}

const RETRY_MS = 1000;

// Whether the program is there: "connected" while the stream is live, "disconnected" as soon as it
// drops, "lost" once a reconnect failed (a program started again listens at a new address).
export type Connection = "connected" | "disconnected" | "lost";
let connectionState: Connection = "connected";
const connectionWatchers = new Set<(state: Connection) => void>();

function setConnection(state: Connection): void {
  if (state === connectionState) return;
  connectionState = state;
  for (const watcher of [...connectionWatchers]) watcher(state);
}

export function connectionNow(): Connection {
  return connectionState;
}

export function onConnection(watcher: (state: Connection) => void): UnlistenFn {
  connectionWatchers.add(watcher);
  return () => connectionWatchers.delete(watcher);
}

// A stream opened again after one that ended (dropped by the shell, or cut): what was sent between
// the two, and what the old one still held for this page, never came. Told as the new stream is
// live, before any of its frames is handed on, so a watcher can tell what follows from the gap.
const reopenWatchers = new Set<() => void>();
let streamsLive = 0;

export function onStreamReopened(watcher: () => void): UnlistenFn {
  reopenWatchers.add(watcher);
  return () => reopenWatchers.delete(watcher);
}

const subscribers = new Map<string, Set<Subscriber>>();
let connection: Promise<void> | null = null;
let abort: AbortController | null = null;

function subscriberCount(): number {
  let n = 0;
  for (const set of subscribers.values()) n += set.size;
  return n;
}

// Each frame's data begins with what routes it, in a fixed order ({"event":NAME,... and
// {"id":ID,...}): read from there, a frame nobody here takes is dropped before its body is parsed.
const EVENT_HEAD = '{"event":"';
const CHANNEL_HEAD = /^\{"id":(\d+),/;

function unwanted(message: SseMessage): boolean {
  if (message.event === "event") {
    if (!message.data.startsWith(EVENT_HEAD)) return false;
    const end = message.data.indexOf('"', EVENT_HEAD.length);
    const name = end < 0 ? "" : message.data.slice(EVENT_HEAD.length, end);
    return name !== "" && !name.includes("\\") && !subscribers.has(name);
  }
  if (message.event === "channel") {
    const head = CHANNEL_HEAD.exec(message.data.slice(0, 32));
    return head !== null && !isLiveChannel(Number(head[1]));
  }
  return false;
}

// Hands one parsed message to its listeners or channel. Exported for the framing tests.
/** @testOnly */
export function dispatchStreamMessage(message: SseMessage): void {
  if (unwanted(message)) return;
  let value: unknown;
  try {
    value = JSON.parse(message.data);
  } catch {
    return;
  }
  if (!value || typeof value !== "object") return;
  if (message.event === "channel") {
    deliverChannelFrame(value as ChannelFrame);
    return;
  }
  if (message.event !== "event") return;
  const record = value as EventRecord;
  if (typeof record.event !== "string") return;
  deliver(record);
}

function deliver(record: EventRecord): void {
  const set = subscribers.get(record.event);
  if (!set) return;
  const label = ipcContext().label;
  for (const sub of [...set]) {
    if (sub.hereOnly && record.target !== label) continue;
    try {
      sub.handler(record);
    } catch (e) {
      console.error(`[tarnwick] handler of ${record.event} failed:`, e);
    }
  }
}

const OUTPUT_EVENT = "session_output";

// Hands one binary frame to its listeners or channel. An output frame is read only when the page
// follows session output; its text is decoded only for a listener that reads it.
function dispatchFrame(frame: Frame): void {
  if (frame.kind === FRAME_OUTPUT) {
    if (!subscribers.has(OUTPUT_EVENT)) return;
    const payload = outputPayload(frame.body);
    if (payload) deliver({ event: OUTPUT_EVENT, payload });
    return;
  }
  if (frame.kind === FRAME_EVENT) dispatchStreamMessage({ event: "event", data: frameText(frame.body) });
  else if (frame.kind === FRAME_CHANNEL) dispatchStreamMessage({ event: "channel", data: frameText(frame.body) });
  else if (frame.kind === FRAME_CHANNEL_TEXT) {
    const channel = channelTextFrame(frame.body);
    if (channel) deliverChannelFrame(channel);
  }
}

// How long the stream's messages may hold the page at a stretch: a flood read in one piece would
// otherwise keep input and drawing waiting for as long as its handlers take.
const SLICE_MS = 12;

// A reader of one form: the handlings of the messages a chunk completed, in order.
type Take = (chunk: Uint8Array) => (() => void)[];

// Reads the stream in the form its first byte shows: a binary stream opens with its ready frame (kind
// 1), a server-sent one with "event: ready", whatever content type the shell gave it.
async function pump(body: ReadableStream<Uint8Array>, ready: () => void, signal: AbortSignal): Promise<void> {
  const reader = body.getReader();
  let take: Take | null = null;
  for (;;) {
    const { value, done } = await reader.read();
    // A stream closed or replaced hands on nothing it still had, not even its ready frame.
    if (done || signal.aborted) break;
    if (value.length === 0) continue;
    take ??= value[0] === FRAME_READY ? frameReader(ready) : eventReader(ready);
    let began = performance.now();
    for (const run of take(value)) {
      if (signal.aborted) return;
      run();
      if (performance.now() - began > SLICE_MS) {
        await nextTask();
        began = performance.now();
      }
    }
  }
}

function frameReader(ready: () => void): Take {
  const parser = new FrameParser();
  return (chunk) =>
    parser.push(chunk).map((frame) => (frame.kind === FRAME_READY ? ready : () => dispatchFrame(frame)));
}

function eventReader(ready: () => void): Take {
  const parser = new SseParser();
  const decoder = new TextDecoder();
  return (chunk) =>
    parser
      .push(decoder.decode(chunk, { stream: true }))
      .map((message) => (message.event === "ready" ? ready : () => dispatchStreamMessage(message)));
}

const BINARY_TYPE = "application/octet-stream";

function open(): Promise<void> {
  const ctx = ipcContext();
  const controller = new AbortController();
  abort = controller;
  return new Promise<void>((resolve, reject) => {
    let isReady = false;
    let readyAt = 0;
    const ready = () => {
      isReady = true;
      readyAt = Date.now();
      setConnection("connected");
      if (streamsLive++ > 0) resumeChannelsAfterGap();
      if (streamsLive > 1)
        for (const watcher of [...reopenWatchers]) {
          try {
            watcher();
          } catch (e) {
            console.error("[tarnwick] a watcher of the reopened event stream failed:", e);
          }
        }
      resolve();
    };
    const url = `${ctx.baseUrl}/__ipc/events?label=${encodeURIComponent(ctx.label)}&form=binary`;
    const request = () =>
      ctx.fetch(url, {
        headers: { Accept: `${BINARY_TYPE}, text/event-stream`, ...tokenHeader() },
        signal: controller.signal,
      });
    // The boot page's stream, opened while the entry was on its way; one that failed is opened again.
    const early = takeEarlyStream(url);
    if (early) controller.signal.addEventListener("abort", early.abort);
    (early ? early.response.catch(() => (controller.signal.aborted ? early.response : request())) : request())
      .then(async (response) => {
        if (!response.ok || !response.body) {
          throw new Error(`event stream refused: ${response.status} ${response.statusText}`.trim());
        }
        await pump(response.body, ready, controller.signal);
        throw new Error("event stream ended");
      })
      .catch((error: unknown) => {
        if (abort === controller) {
          connection = null;
          abort = null;
        }
        if (!isReady) {
          if (connectionState !== "connected") setConnection("lost");
          reject(error);
        } else if (!controller.signal.aborted) {
          setConnection("disconnected");
          // A stream the program dropped after a while (a page that stopped reading) is opened again
          // at once, so what it missed is read again without a wait; one that ends as soon as it
          // opens, or a program away, is tried again every second.
          if (subscriberCount() === 0) return;
          if (Date.now() - readyAt >= RETRY_MS)
            void ensureEventStream().catch(() => {
              if (subscriberCount() > 0) retry();
            });
          else retry();
        }
      });
  });
}

// Tries again every second while the program is away, so the page comes back with it.
function retry(): void {
  setTimeout(
    () =>
      void ensureEventStream().catch(() => {
        if (subscriberCount() > 0) retry();
      }),
    RETRY_MS,
  );
}

// Resolves once the stream is live: from then on nothing sent to this window is missed. Never, once
// the window has closed: a stream opened again would bring the window back.
export function ensureEventStream(): Promise<void> {
  if (windowClosed) return new Promise<void>(() => {});
  if (!connection) connection = open();
  return connection;
}

let windowClosed = false;

// The shell closed this window: its stream ends and opens no more.
export function endEventStreamForGood(): void {
  windowClosed = true;
  closeEventStream();
}

// Closes the stream (tests, and a page that is going away).
/** @testOnly */
export function closeEventStream(): void {
  const controller = abort;
  connection = null;
  abort = null;
  controller?.abort();
}

function add(event: string, sub: Subscriber): UnlistenFn {
  let set = subscribers.get(event);
  if (!set) subscribers.set(event, (set = new Set()));
  set.add(sub);
  return () => {
    set.delete(sub);
    if (set.size === 0 && subscribers.get(event) === set) subscribers.delete(event);
  };
}

// Every event of that name that reaches this window (broadcasts and those sent to its label).
// Resolves with the unsubscribe function once the subscription is live.
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const remove = add(event, { handler: handler as EventHandler<unknown>, hereOnly: false });
  try {
    await ensureEventStream();
  } catch (e) {
    remove();
    throw e;
  }
  return remove;
}

// The one safe pattern every subscriber uses: returns a teardown at once, which takes the handler
// off at once too, even while the stream is not yet live (a stream that comes back would otherwise
// hand the piece that made it live to a view already gone). A subscription that fails goes to
// `failed` while it is wanted, else to the log.
export function subscribe<T = unknown>(
  event: string,
  handler: EventHandler<T>,
  failed?: (e: unknown) => void,
): UnlistenFn {
  const remove = add(event, { handler: handler as EventHandler<unknown>, hereOnly: false });
  let gone = false;
  ensureEventStream().catch((e: unknown) => {
    remove();
    if (!failed) console.warn(`[tarnwick] the event ${event} is not followed:`, e);
    else if (!gone) failed(e);
  });
  return () => {
    gone = true;
    remove();
  };
}

// Only events addressed to this window's label (window-to-window messages). Returns the unsubscribe
// function at once; `onLive` runs when the subscription is live.
export function listenHere<T = unknown>(event: string, handler: EventHandler<T>, onLive?: () => void): UnlistenFn {
  const remove = add(event, { handler: handler as EventHandler<unknown>, hereOnly: true });
  let gone = false;
  ensureEventStream().then(
    () => {
      if (!gone) onLive?.();
    },
    (e: unknown) => console.warn(`[tarnwick] the event ${event} is not followed:`, e),
  );
  return () => {
    gone = true;
    remove();
  };
}
