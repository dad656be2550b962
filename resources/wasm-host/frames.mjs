// Frames to the workbench: a 4-byte little-endian length of what follows, the 4-byte length of the
// JSON, the JSON, then the frame's values in the binary layout of codec.mjs. The host process and its
// store workers all write them straight to fd 1, one whole frame at a time under a lock they share,
// so a host call reaches the workbench without a hop through the host's own thread.
import { writeSync } from "node:fs";

const OUT = 1;

export function createWriteLock() {
  return new Int32Array(new SharedArrayBuffer(4));
}

export function frameOf(message, values) {
  const body = Buffer.from(JSON.stringify(message));
  const extra = values ? values.length : 0;
  const frame = Buffer.alloc(8 + body.length + extra);
  frame.writeUInt32LE(4 + body.length + extra, 0);
  frame.writeUInt32LE(body.length, 4);
  body.copy(frame, 8);
  if (extra) frame.set(values, 8 + body.length);
  return frame;
}

// A frame's body (what follows its first length) as its message and its values.
export function parseFrame(body) {
  if (body.length < 4) throw new Error("a frame without its JSON length");
  const length = body.readUInt32LE(0);
  if (length > body.length - 4) throw new Error("a frame whose JSON is longer than the frame");
  const message = JSON.parse(body.toString("utf8", 4, 4 + length));
  return { message, values: body.subarray(4 + length) };
}

export function writeFrame(lock, message, values) {
  const frame = frameOf(message, values);
  while (Atomics.compareExchange(lock, 0, 0, 1) !== 0) Atomics.wait(lock, 0, 1, 50);
  try {
    let at = 0;
    while (at < frame.length) {
      try {
        at += writeSync(OUT, frame, at, frame.length - at);
      } catch (error) {
        if (error.code !== "EAGAIN") throw error;
        Atomics.wait(lock, 0, 1, 1);
      }
    }
  } finally {
    Atomics.store(lock, 0, 0);
    Atomics.notify(lock, 0, 1);
  }
}
