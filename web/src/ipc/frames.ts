// The event stream's binary form (GET /__ipc/events?label=L&form=binary): length-prefixed frames cut
// out of the response's byte chunks by their length, with no look at their text. Each frame is its
// kind (one byte), its body's length (four bytes, little endian) and the body. Event and channel
// bodies are the JSON the server-sent form carries; an output body carries a session's output as its
// UTF-8 bytes, which the terminal takes as they are, so a flood is never made into strings, and a
// channel text body a channel's {kind, text} message (a run's output) the same way.

export const FRAME_READY = 1;
/** @testOnly */
export const FRAME_KEEP_ALIVE = 2;
export const FRAME_EVENT = 3;
export const FRAME_CHANNEL = 4;
export const FRAME_OUTPUT = 5;
export const FRAME_CHANNEL_TEXT = 6;

const HEAD = 5;
// An output body: units (u32), sentAt (f64), the thread id's length (u16), the id, the bytes.
const OUTPUT_HEAD = 14;
// A channel text body: units (u32), the channel id and the index (f64 each), the kind's length (u8),
// the kind, the text's bytes.
const CHANNEL_TEXT_HEAD = 21;

export interface Frame {
  kind: number;
  // A view into the chunk it came in when it came whole, else a copy joined from its pieces.
  body: Uint8Array;
}

export class FrameParser {
  // A frame cut short by the chunk's end: its head so far, then its body as it fills.
  private head = new Uint8Array(HEAD);
  private headFill = 0;
  private body: Uint8Array | null = null;
  private bodyFill = 0;
  private kind = 0;

  // Feeds one chunk; returns the frames it completed, in order.
  push(chunk: Uint8Array): Frame[] {
    const out: Frame[] = [];
    let at = 0;
    if (this.headFill > 0 || this.body) at = this.finishHeld(chunk, out);
    while (at < chunk.length) {
      if (chunk.length - at < HEAD) {
        this.head.set(chunk.subarray(at));
        this.headFill = chunk.length - at;
        break;
      }
      const kind = chunk[at];
      const length = readU32(chunk, at + 1);
      const start = at + HEAD;
      if (chunk.length - start >= length) {
        out.push({ kind, body: chunk.subarray(start, start + length) });
        at = start + length;
        continue;
      }
      this.kind = kind;
      this.body = new Uint8Array(length);
      this.body.set(chunk.subarray(start));
      this.bodyFill = chunk.length - start;
      break;
    }
    return out;
  }

  // Completes the held frame from the head of the chunk; where the chunk's own frames begin.
  private finishHeld(chunk: Uint8Array, out: Frame[]): number {
    let at = 0;
    if (!this.body) {
      const take = Math.min(HEAD - this.headFill, chunk.length);
      this.head.set(chunk.subarray(0, take), this.headFill);
      this.headFill += take;
      at = take;
      if (this.headFill < HEAD) return at;
      this.headFill = 0;
      this.kind = this.head[0];
      this.body = new Uint8Array(readU32(this.head, 1));
      this.bodyFill = 0;
    }
    const take = Math.min(this.body.length - this.bodyFill, chunk.length - at);
    this.body.set(chunk.subarray(at, at + take), this.bodyFill);
    this.bodyFill += take;
    at += take;
    if (this.bodyFill === this.body.length) {
      out.push({ kind: this.kind, body: this.body });
      this.body = null;
    }
    return at;
  }
}

function readU32(bytes: Uint8Array, at: number): number {
  return (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24)) >>> 0;
}

const utf8 = new TextDecoder();

// A `session_output` event's payload as an output frame gives it: the text's UTF-8 bytes and its
// length in UTF-16 units; `data`, the text itself, is made only for a listener that reads it.
class OutputPayload {
  private text: string | null = null;

  constructor(
    readonly threadId: string,
    readonly sentAt: number,
    readonly units: number,
    readonly bytes: Uint8Array,
  ) {}

  get data(): string {
    this.text ??= utf8.decode(this.bytes);
    return this.text;
  }

  toJSON(): { threadId: string; data: string; sentAt: number } {
    return { threadId: this.threadId, data: this.data, sentAt: this.sentAt };
  }
}

// Null when the body is too short to be an output frame.
export function outputPayload(body: Uint8Array): OutputPayload | null {
  if (body.length < OUTPUT_HEAD) return null;
  const view = new DataView(body.buffer, body.byteOffset, body.length);
  const units = view.getUint32(0, true);
  const sentAt = view.getFloat64(4, true);
  const idLength = view.getUint16(12, true);
  if (body.length < OUTPUT_HEAD + idLength) return null;
  const threadId = utf8.decode(body.subarray(OUTPUT_HEAD, OUTPUT_HEAD + idLength));
  return new OutputPayload(threadId, sentAt, units, body.subarray(OUTPUT_HEAD + idLength));
}

export function frameText(body: Uint8Array): string {
  return utf8.decode(body);
}

interface TextBytes {
  bytes: Uint8Array;
  // The text's length in UTF-16 units.
  units: number;
}

const textBytes = new WeakMap<object, TextBytes>();

// The UTF-8 bytes behind a channel message's `text`, when it came in a channel text frame: a reader
// that hands text on as bytes (a terminal) takes them and never makes the string.
export function channelTextBytes(message: unknown): TextBytes | null {
  if (!message || typeof message !== "object") return null;
  return textBytes.get(message) ?? null;
}

// A channel text frame as the channel frame it stands for. Its message is a plain {kind, text} object,
// whose text is decoded only when it is read.
export function channelTextFrame(body: Uint8Array): { id: number; index: number; message: object } | null {
  if (body.length < CHANNEL_TEXT_HEAD) return null;
  const view = new DataView(body.buffer, body.byteOffset, body.length);
  const units = view.getUint32(0, true);
  const id = view.getFloat64(4, true);
  const index = view.getFloat64(12, true);
  const kindLength = body[20];
  if (body.length < CHANNEL_TEXT_HEAD + kindLength) return null;
  const kind = utf8.decode(body.subarray(CHANNEL_TEXT_HEAD, CHANNEL_TEXT_HEAD + kindLength));
  const bytes = body.subarray(CHANNEL_TEXT_HEAD + kindLength);
  let text: string | null = null;
  const message = { kind } as { kind: string; text: string };
  Object.defineProperty(message, "text", {
    enumerable: true,
    get: () => (text ??= utf8.decode(bytes)),
  });
  textBytes.set(message, { bytes, units });
  return { id, index, message };
}
