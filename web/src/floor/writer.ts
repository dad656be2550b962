// What a terminal (an agent's view, a Terminal pane) writes into xterm, in order, in slices with a
// budget a task. xterm parses each written piece whole and runs on through its queue for 12 ms before
// it yields; a flood's megabyte pieces, handed over in slices of a millisecond or two of parsing,
// leave keys, the other terminals' echo and the frames a turn every few milliseconds. Each turn costs
// the flood a task or two and often a frame, so the turns are short only while the user types or
// points: a flood watched alone draws nearly as fast as in whole pieces.
import { nextTask } from "../ipc";

export const WRITE_SLICE = 32 * 1024;
// How long slices follow one another within one task before the writer yields: while input came
// within INPUT_RECENT_MS, and otherwise.
export const TURN_MS = 3;
export const IDLE_TURN_MS = 10;
export const INPUT_RECENT_MS = 1000;

let lastInput = Number.NEGATIVE_INFINITY;
let watching = false;

// The window's keys, clicks and wheel turns, seen before anyone handles them.
function watchInput(): void {
  if (watching || typeof window === "undefined") return;
  watching = true;
  const seen = () => (lastInput = performance.now());
  for (const type of ["keydown", "pointerdown", "wheel"])
    window.addEventListener(type, seen, { capture: true, passive: true });
}

export function turnBudget(now: number, inputAt = lastInput): number {
  return now - inputAt < INPUT_RECENT_MS ? TURN_MS : IDLE_TURN_MS;
}

type Data = string | Uint8Array;

export interface Sink {
  write(data: Data, parsed: () => void): void;
}

// `data` in slices of at most `size` units (bytes are cut anywhere: xterm's decoder carries a
// character split between writes, as it does a surrogate pair split between strings).
export function slices(data: Data, size = WRITE_SLICE): Data[] {
  if (data.length <= size) return [data];
  const out: Data[] = [];
  for (let at = 0; at < data.length; at += size)
    out.push(typeof data === "string" ? data.slice(at, at + size) : data.subarray(at, at + size));
  return out;
}

export class SlicedWriter {
  private readonly queue: { data: Data; parsed?: () => void }[] = [];
  private busy = false;
  private stopped = false;
  // When the first slice of this task was taken in: xterm parses in a task of its own, so the turn
  // is timed from there rather than from the write.
  private turnBegan: number | null = null;

  constructor(
    private readonly sink: Sink,
    private readonly yieldTurn: () => Promise<void> = nextTask,
    private readonly now: () => number = () => performance.now(),
    private readonly budget: (now: number) => number = turnBudget,
  ) {
    watchInput();
  }

  // `parsed` runs once the last slice of `data` is taken in, after each slice's `each`.
  write(data: Data, parsed?: () => void, each?: () => void): void {
    if (this.stopped) return;
    const pieces = slices(data);
    pieces.forEach((piece, i) =>
      this.queue.push({
        data: piece,
        parsed: i === pieces.length - 1 ? () => (each?.(), parsed?.()) : each,
      }),
    );
    this.pump();
  }

  get waiting(): number {
    return this.queue.length;
  }

  stop(): void {
    this.stopped = true;
    this.queue.length = 0;
  }

  private pump(): void {
    if (this.busy || this.stopped) return;
    const next = this.queue.shift();
    if (!next) {
      this.turnBegan = null;
      return;
    }
    this.busy = true;
    this.sink.write(next.data, () => {
      next.parsed?.();
      const now = this.now();
      this.turnBegan ??= now;
      if (now - this.turnBegan < this.budget(now)) {
        this.busy = false;
        this.pump();
        return;
      }
      void this.yieldTurn().then(() => {
        this.turnBegan = null;
        this.busy = false;
        this.pump();
      });
    });
  }
}
