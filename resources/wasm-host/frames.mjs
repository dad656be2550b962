// Frames to the workbench: a 4-byte little-endian length, then the JSON. The host process and its
// store workers all write them straight to fd 1, one whole frame at a time under a lock they share,
// so a host call reaches the workbench without a hop through the host's own thread.
import { writeSync } from "node:fs";

const OUT = 1;

export function createWriteLock() {
  return new Int32Array(new SharedArrayBuffer(4));
}

export function frameOf(message) {
  const body = Buffer.from(JSON.stringify(message));
  const frame = Buffer.alloc(4 + body.length);
  frame.writeUInt32LE(body.length, 0);
  body.copy(frame, 4);
  return frame;
}

export function writeFrame(lock, message) {
  const frame = frameOf(message);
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
