// What a pane writes into xterm, in order, a slice a task. xterm parses each written piece whole and
// runs on through its queue for 12 ms before it yields; a flood's megabyte pieces, handed over in
// slices of a millisecond or two of parsing, one at a time with a task between, leave keys, the other
// panes' echo and the frames a turn every few milliseconds instead of every 12 or more.
import { nextTask } from "../ipc";

export const WRITE_SLICE = 32 * 1024;
// How long slices follow one another within one task before the writer yields.
export const TURN_MS = 6;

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
  ) {}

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
      if (now - this.turnBegan < TURN_MS) {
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
