import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import {
  channelTextBytes,
  channelTextFrame,
  FRAME_CHANNEL,
  FRAME_CHANNEL_TEXT,
  FRAME_EVENT,
  FRAME_KEEP_ALIVE,
  FRAME_OUTPUT,
  FRAME_READY,
  FrameParser,
  frameText,
  outputPayload,
  type Frame,
} from "./frames";

// The frames the back end writes (tests/shell/frames_test.cpp checks that it writes these bytes).
const hex = readFileSync(join(__dirname, "..", "..", "..", "tests", "shell", "fixtures", "event_frames.hex"), "utf8");
const STREAM = Uint8Array.from(hex.replace(/\s/g, "").match(/../g) ?? [], (h) => parseInt(h, 16));

const OUTPUT_TEXT = 'a\r\n\u001b[1m"\\\u00e9é€😀😀';
const RUN_TEXT = 'a\r\n\u001b[1m"é😀😀';

// Each frame as the page reads it: its kind and its JSON, or an output's fields.
function read(frames: Frame[]): unknown[] {
  return frames.map((f) => {
    if (f.kind === FRAME_CHANNEL_TEXT) {
      const c = channelTextFrame(f.body);
      return { kind: f.kind, id: c?.id, index: c?.index, message: { ...c?.message } };
    }
    if (f.kind !== FRAME_OUTPUT) return { kind: f.kind, text: frameText(f.body) };
    const o = outputPayload(f.body);
    return { kind: f.kind, threadId: o?.threadId, sentAt: o?.sentAt, units: o?.units, data: o?.data };
  });
}

const EXPECTED = [
  { kind: FRAME_READY, text: "" },
  { kind: FRAME_EVENT, text: '{"event":"threads_changed","payload":null}' },
  { kind: FRAME_OUTPUT, threadId: "t-1", sentAt: 1700000000123456, units: OUTPUT_TEXT.length, data: OUTPUT_TEXT },
  { kind: FRAME_EVENT, text: '{"event":"tarnwick://resize","payload":{"w":1},"target":"main"}' },
  { kind: FRAME_CHANNEL, text: '{"id":7,"index":0,"message":"x"}' },
  { kind: FRAME_EVENT, text: '{"event":"session_exit","payload":{"threadId":"t-1","code":0}}' },
  { kind: FRAME_CHANNEL_TEXT, id: 7, index: 1, message: { kind: "stdout", text: RUN_TEXT } },
  { kind: FRAME_CHANNEL, text: '{"id":7,"index":2,"message":{"text":"x","kind":"stdout"}}' },
  { kind: FRAME_CHANNEL, text: '{"id":7,"index":3,"end":true}' },
  { kind: FRAME_KEEP_ALIVE, text: "" },
];

function parseInChunks(cuts: number[]): Frame[] {
  const parser = new FrameParser();
  const out: Frame[] = [];
  let from = 0;
  for (const cut of [...cuts, STREAM.length]) {
    out.push(...parser.push(STREAM.subarray(from, cut)));
    from = cut;
  }
  return out;
}

describe("the event stream's binary frames", () => {
  it("reads the back end's frames whole", () => {
    expect(read(parseInChunks([]))).toEqual(EXPECTED);
  });

  it("gives the same frames however the stream is cut", () => {
    for (let cut = 0; cut <= STREAM.length; cut++) {
      expect(read(parseInChunks([cut])), `cut at ${cut}`).toEqual(EXPECTED);
    }
    for (let cut = 1; cut < STREAM.length; cut++) {
      expect(read(parseInChunks([cut, Math.min(cut + 3, STREAM.length)])), `cuts at ${cut}`).toEqual(EXPECTED);
    }
    const everyByte = Array.from({ length: STREAM.length - 1 }, (_, i) => i + 1);
    expect(read(parseInChunks(everyByte))).toEqual(EXPECTED);
  });

  it("hands an output's bytes on as they came, as views of the chunk when it came whole", () => {
    const [, , output] = parseInChunks([]);
    const o = outputPayload(output.body);
    expect(o?.bytes.buffer).toBe(STREAM.buffer);
    expect(new TextDecoder().decode(o?.bytes)).toBe(OUTPUT_TEXT);
  });

  it("gives a run's output message its bytes and units beside the text it stands for", () => {
    const frames = parseInChunks([]);
    const c = channelTextFrame(frames[6].body)!;
    const bytes = channelTextBytes(c.message)!;
    expect(bytes.bytes.buffer).toBe(STREAM.buffer);
    expect(new TextDecoder().decode(bytes.bytes)).toBe(RUN_TEXT);
    expect(bytes.units).toBe(RUN_TEXT.length);
    // Read as any message is: the text is a member of its own, kept as it is copied or written out.
    expect(JSON.parse(JSON.stringify(c.message))).toEqual({ kind: "stdout", text: RUN_TEXT });
    expect(Object.keys(c.message)).toEqual(["kind", "text"]);
    expect(channelTextBytes({ kind: "stdout", text: RUN_TEXT })).toBeNull();
    expect(channelTextBytes("x")).toBeNull();
  });
});
