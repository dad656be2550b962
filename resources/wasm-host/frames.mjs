// Frames to the workbench: a 4-byte little-endian length of what follows, the 4-byte length of the
// JSON, the JSON, then the frame's values in the binary layout of codec.mjs. The host process and its
// store workers all write them straight to fd 1, one whole frame at a time under a lock they share,
// so a host call reaches the workbench without a hop through the host's own thread.
//
// The lock's word is 0 when free, else the tag of the thread writing (its threadId + 1). A worker is
// only ever ended by the host's thread while that thread holds the lock, so no frame is cut short;
// the ended worker's store is marked doomed first, and a doomed worker that takes the lock after
// writes nothing, so the host may pass over it should it die holding the lock.
import { writeSync } from "node:fs";
import { threadId } from "node:worker_threads";

const OUT = 1;
const ownTag = threadId + 1;
// A holder that keeps the lock this long while the host waits has left the stream broken.
const STUCK_MS = 10_000;

export function createWriteLock() {
  return new Int32Array(new SharedArrayBuffer(4));
}

// A store's mark, set by the host before it ends the store's worker.
export function createDoomedMark() {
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

// Takes the lock. `passOver(tag)` tells a holder that writes nothing (a doomed worker's), whose hold
// may be taken from it; `onStuck` is called when one holder keeps it past STUCK_MS.
export function acquireWriteLock(lock, passOver, onStuck) {
  let last = 0;
  let since = 0;
  for (;;) {
    const holder = Atomics.compareExchange(lock, 0, 0, ownTag);
    if (holder === 0) return;
    if (passOver && passOver(holder) && Atomics.compareExchange(lock, 0, holder, ownTag) === holder) return;
    const now = Date.now();
    if (holder !== last) {
      last = holder;
      since = now;
    } else if (onStuck && now - since > STUCK_MS) {
      onStuck();
    }
    Atomics.wait(lock, 0, holder, 50);
  }
}

// Lets the lock go, unless it was passed over meanwhile and is another thread's now.
export function releaseWriteLock(lock) {
  if (Atomics.compareExchange(lock, 0, ownTag, 0) === ownTag) Atomics.notify(lock, 0, 1);
}

// Writes one whole frame; the caller holds the lock.
export function writeHeldFrame(lock, message, values) {
  const frame = frameOf(message, values);
  let at = 0;
  while (at < frame.length) {
    try {
      at += writeSync(OUT, frame, at, frame.length - at);
    } catch (error) {
      if (error.code !== "EAGAIN") throw error;
      Atomics.wait(lock, 0, ownTag, 1);
    }
  }
}

// Writes one whole frame under the lock. With a store's `doomed` mark set, nothing is written and
// the write throws: the store's worker is being ended.
export function writeFrame(lock, message, values, { doomed, passOver, onStuck } = {}) {
  acquireWriteLock(lock, passOver, onStuck);
  try {
    if (doomed && Atomics.load(doomed, 0) !== 0) throw new Error("the call passed its deadline");
    writeHeldFrame(lock, message, values);
  } finally {
    releaseWriteLock(lock);
  }
}
