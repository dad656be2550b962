// What a terminal (an agent's view, a Terminal pane) writes into xterm, in order, in slices with a
// budget a task. xterm parses each written piece whole and runs on through its queue for 12 ms before
// it yields; a flood's megabyte pieces, handed over in slices of a millisecond or two of parsing,
// leave keys, the other terminals' echo and the frames a turn every few milliseconds. Each turn costs
// the flood a task or two and often a frame, so the turns are short only while the user types or
// points: a flood watched alone draws nearly as fast as in whole pieces. An agent's view, in the main
// view, whose every frame costs several milliseconds of the whole page, is not sliced at all unless
// the user acts. While a key's echo is awaited, the other Terminal panes' writers hand a slice a
// task (`EchoGate`; an agent's view keeps its turns); while the user acts, a Terminal pane's turn
// ends where a key waits just before a frame (`frameDueWhileActing`). The terminal typed into itself
// takes its flood in whole pieces (`typedInto`).
import { listenForKeys } from "../components";
import { nextTask } from "../ipc";
import { type Later, later } from "./framePace";

/** @testOnly */
export const WRITE_SLICE = 32 * 1024;
// The most a piece that holds a key's echo is taken to be.
const ECHO_PIECE = 4 * 1024;
// How long slices follow one another within one task before the writer yields: while input came
// within INPUT_RECENT_MS, and otherwise. As long while typing: a key's echo is looked after by the
// echo gate (a slice a task until it is drawn), and turns of 3 ms cost a flood beside typed keys a
// third of its rate (0.55-0.66x its untyped rate, against 0.74-0.94x at 10 ms).
/** @testOnly */
export const TURN_MS = 10;
/** @testOnly */
export const IDLE_TURN_MS = 10;
/** @testOnly */
export const INPUT_RECENT_MS = 1000;

let lastInput = Number.NEGATIVE_INFINITY;
let watching = false;

// The window's keys, clicks and wheel turns, seen before anyone handles them.
function watchInput(): void {
  if (watching || typeof window === "undefined") return;
  watching = true;
  const seen = () => (lastInput = performance.now());
  listenForKeys(window, "keydown", seen, true);
  for (const type of ["pointerdown", "wheel"]) window.addEventListener(type, seen, { capture: true, passive: true });
}

const inputRecent = (now: number, inputAt: number) => now - inputAt < INPUT_RECENT_MS;

// A budget: how long slices follow one another within a task, or null for whole pieces (each a task
// of xterm's own, as it would take them without the writer).
/** @testOnly */
export type Budget = (now: number) => number | null;

// A Terminal pane's.
/** @testOnly */
export function turnBudget(now: number, inputAt = lastInput): number {
  return inputRecent(now, inputAt) ? TURN_MS : IDLE_TURN_MS;
}

// An agent's view's: slices only while the user acts.
export function inputTurnBudget(now: number, inputAt = lastInput): number | null {
  return inputRecent(now, inputAt) ? TURN_MS : null;
}

// How long the other writers give way at most to a key's echo: a key that echoes nothing (a
// password, a program that draws later) slows a flood beside it no longer than this.
/** @testOnly */
export const ECHO_WAIT_MS = 50;
// An agent's view's turn while another terminal's echo is awaited: the echo waits this long at most
// behind it, where its whole turns (10 ms) took the echo's p99 beside it from 2.2x the quiet one's
// to 2.3-2.9x.
export const ECHO_TURN_MS = 4;

// From the moment a terminal sends keys until what it takes in after them has been drawn (the next
// frame after it is taken in), the other writers give way to it: they go on, but a slice a task, so
// the echo's message, its parsing and its frame wait behind one slice at most. Holding them instead
// stops a flood beside the keys for each key's whole round trip and frame: at a key every 30 ms it
// drew at half its rate, for an echo no faster at the 99th percentile.
/** @testOnly */
export class EchoGate {
  private awaiting: object | null = null;
  private drawPlanned = false;
  private cancelWait: (() => void) | null = null;

  constructor(
    private readonly after: Later = later,
    private readonly frame: (run: () => void) => void = (run) =>
      typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => run()) : setTimeout(run, 16),
  ) {}

  // `by` sent keys: the others give way until its echo is drawn or ECHO_WAIT_MS pass.
  await(by: object): void {
    this.cancelWait?.();
    this.awaiting = by;
    this.drawPlanned = false;
    this.cancelWait = this.after(ECHO_WAIT_MS, () => this.open());
  }

  // `by` took in output that came after its keys: the others take whole turns again once a frame
  // has drawn it.
  tookIn(by: object): void {
    if (this.awaiting !== by || this.drawPlanned) return;
    this.drawPlanned = true;
    this.frame(() => {
      if (this.awaiting === by && this.drawPlanned) this.open();
    });
  }

  // `by` goes away: nobody waits for its echo.
  forget(by: object): void {
    if (this.awaiting === by) this.open();
  }

  // Whether `writer` hands a slice a task: another's echo is awaited.
  yields(writer: object): boolean {
    return this.awaiting !== null && this.awaiting !== writer;
  }

  private open(): void {
    this.cancelWait?.();
    this.cancelWait = null;
    this.awaiting = null;
    this.drawPlanned = false;
  }
}

const echoGate = new EchoGate();

// How long before the next frame is due a turn while the user acts ends at the slice after which a
// key waits: the key is then handled before that frame begins. Chromium holds a page's tasks back
// after a key until the first frame begun after it, so a key handled just after a frame was due
// (the turn ran over it) waits, with its echo, a whole frame more, the page idle meanwhile.
/** @testOnly */
export const FRAME_LEAD_MS = 5;

// How long the frames' beat is counted on from the last frame seen before one is asked for again.
/** @testOnly */
export const RESYNC_MS = 250;

// When the page's frames begin, from their callbacks: the last one's time and how far apart they
// come. Asked for while writers write; a frame is wanted then anyway (the writes draw).
/** @testOnly */
export class FrameClock {
  private last = Number.NaN;
  private gap = 1000 / 60;
  private asked = false;

  constructor(
    private readonly frame: (run: (at: number) => void) => void = (run) => {
      if (typeof requestAnimationFrame === "function") requestAnimationFrame(run);
    },
  ) {}

  // Keeps the frames' times coming: a frame asked for now and then, not at every one (a frame asked
  // for is a frame of the whole page drawn, even where nothing changed); between them the frames are
  // counted on from the last one seen, at the display's rate.
  watch(now = performance.now()): void {
    if (this.asked || now - this.last < RESYNC_MS) return;
    this.asked = true;
    this.frame((at) => {
      this.asked = false;
      this.seen(at);
    });
  }

  seen(at: number): void {
    const gap = at - this.last;
    // A skipped frame reads as a longer gap: the gap shrinks at once and grows back slowly (a
    // display whose rate fell).
    if (gap >= 4 && gap <= 50) this.gap = Math.min(gap, this.gap * 1.02);
    this.last = at;
  }

  // Whether the next frame begins within `lead` ms of `now`, or one is due already (just after the
  // last seen, whose next has not come); longer after it, by the display's beat counted on from it.
  dueWithin(now: number, lead = FRAME_LEAD_MS): boolean {
    if (!Number.isFinite(this.last)) return false;
    const since = now - this.last;
    if (since < 2 * this.gap + lead) return since >= this.gap - lead;
    return since % this.gap >= this.gap - lead;
  }
}

const frameClock = new FrameClock();

// Whether a turn ends at this slice for a frame: while the user acts, once the next frame is within
// FRAME_LEAD_MS, and there a key waits (as far as the browser says; each slice a task where it
// cannot). Going a slice a task through the whole lead cost a pane's flood beside keys a tenth of
// its rate (0.67-0.88x its rate alone against 0.73-0.84x without the lead); asked whether input
// waits, it kept 0.76-0.82x.
/** @testOnly */
export function frameDue(
  now: number,
  inputAt: number,
  clock: FrameClock,
  inputPending: (() => boolean) | undefined,
): boolean {
  if (!inputRecent(now, inputAt)) return false;
  clock.watch(now);
  return clock.dueWithin(now) && (inputPending?.() ?? true);
}

// A Terminal pane's. An agent's view, whose turns are whole pieces unless the user acts, keeps its
// turns: ended before a frame too, it drew a flood beside typed keys at 0.71-0.77x its rate alone
// against 0.86-0.90x.
export function frameDueWhileActing(now: number): boolean {
  const scheduling = (navigator as { scheduling?: { isInputPending?: () => boolean } }).scheduling;
  return frameDue(now, lastInput, frameClock, scheduling?.isInputPending?.bind(scheduling));
}

type Data = string | Uint8Array;

interface Sink {
  write(data: Data, parsed: () => void): void;
  // What was taken in after keys were sent (their echo, as far as the writer knows) is drawn at the
  // next frame, not at the flood's pace (floor/framePace.ts).
  echoed?(): void;
}

// `data` in slices of at most `size` units (bytes are cut anywhere: xterm's decoder carries a
// character split between writes, as it does a surrogate pair split between strings).
/** @testOnly */
export function slices(data: Data, size = WRITE_SLICE): Data[] {
  if (data.length <= size) return [data];
  const out: Data[] = [];
  for (let at = 0; at < data.length; at += size)
    out.push(typeof data === "string" ? data.slice(at, at + size) : data.subarray(at, at + size));
  return out;
}

interface Piece {
  data: Data;
  // Which write it is of this writer's, in order (a write's slices share it).
  n: number;
  // Run once it is taken in: `each` after every slice of a write, `parsed` after its last.
  each?: () => void;
  parsed?: () => void;
}

export class SlicedWriter {
  private readonly queue: Piece[] = [];
  private busy = false;
  private stopped = false;
  // The piece the sink is taking in.
  private current: Piece | null = null;
  // When the first slice of this task was taken in: xterm parses in a task of its own, so the turn
  // is timed from there rather than from the write.
  private turnBegan: number | null = null;
  private written = 0;
  // The first write that may hold the echo of the keys sent last, while it is awaited.
  private echoFrom: number | null = null;
  // When keys were last sent to this writer's terminal.
  private typedAt = Number.NEGATIVE_INFINITY;

  constructor(
    private readonly sink: Sink,
    private readonly yieldTurn: () => Promise<void> = nextTask,
    private readonly now: () => number = () => performance.now(),
    private readonly budget: Budget = turnBudget,
    private readonly gate: EchoGate = echoGate,
    private readonly frameDue: (now: number) => boolean = () => false,
    // How long its turns are at most while another terminal's echo is awaited: none (a slice a
    // task) for a pane. An agent's view takes ECHO_TURN_MS: beside keys typed as soon as each echo
    // showed, a slice a task held its flood at 0.74x its rate alone, against 0.99x in a bare page.
    private readonly echoTurn = 0,
  ) {
    watchInput();
  }

  // `parsed` runs once the last slice of `data` is taken in, after each slice's `each`.
  write(data: Data, parsed?: () => void, each?: () => void): void {
    if (this.stopped) return;
    this.queue.push({ data, n: this.written++, parsed, each });
    this.pump();
  }

  // Keys were sent to this writer's terminal: its next output is their echo.
  awaitEcho(): void {
    if (this.stopped) return;
    this.echoFrom = this.written;
    this.typedAt = this.now();
    this.gate.await(this);
  }

  get waiting(): number {
    return this.queue.length;
  }

  // Another terminal's typed keys await their echo.
  get givingWay(): boolean {
    return this.gate.yields(this);
  }

  stop(): void {
    this.stopped = true;
    this.queue.length = 0;
    this.current = null;
    this.gate.forget(this);
  }

  // Stops, counting what was queued or being taken in as taken in: for a sink that goes away while
  // its output is kept elsewhere, so whoever waits on `parsed` is not left waiting.
  release(): void {
    const left = [this.current, ...this.queue];
    this.stop();
    left.forEach((piece) => piece?.parsed?.());
  }

  // Whether to slice is asked as each piece is taken, so a flood is sliced from the moment the user
  // acts and goes in whole pieces again once the user has not for a while.
  private take(): Piece | undefined {
    const head = this.queue[0];
    const now = this.now();
    if (head && head.data.length > WRITE_SLICE && this.budget(now) !== null && !this.typedInto(now)) {
      const pieces = slices(head.data);
      this.queue.splice(
        0,
        1,
        ...pieces.map((data, i) => ({
          data,
          n: head.n,
          each: head.each,
          parsed: i === pieces.length - 1 ? head.parsed : undefined,
        })),
      );
    }
    return this.queue.shift();
  }

  // While the user types into this terminal itself (and no other terminal's echo is awaited), its
  // flood goes in whole pieces, as xterm.js alone takes them: the keys' echo comes after the flood's
  // own bytes (a program's output keeps its order), so slices draw it no sooner. They only gave the
  // whole page's frames and the event stream's reads more turns: the Run window's flood beside its
  // own keys drew at 0.73-0.78x the light-fed bare page in slices and 0.91-0.94x whole, a key then
  // handled within 48-79 ms at the 95th percentile (the bare pages': 30-118 ms).
  private typedInto(now: number): boolean {
    return inputRecent(now, this.typedAt) && !this.givingWay;
  }

  private pump(): void {
    if (this.busy || this.stopped) return;
    const next = this.take();
    if (!next) {
      this.turnBegan = null;
      return;
    }
    this.busy = true;
    this.current = next;
    this.sink.write(next.data, () => {
      if (this.current !== next) return;
      this.current = null;
      if (this.echoFrom !== null && next.n >= this.echoFrom) {
        this.echoFrom = null;
        this.gate.tookIn(this);
        // A small piece after keys is their echo; in a flood the next slice is not, and draws at
        // the flood's pace.
        if (next.data.length <= ECHO_PIECE) this.sink.echoed?.();
      }
      next.each?.();
      next.parsed?.();
      const now = this.now();
      this.turnBegan ??= now;
      const budget = this.budget(now);
      const turn = budget !== null && this.gate.yields(this) ? Math.min(budget, this.echoTurn) : budget;
      if (turn === null || (now - this.turnBegan < turn && !this.frameDue(now))) {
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
