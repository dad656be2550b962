// How often a terminal draws its rows while output keeps coming. xterm.js asks for a frame after
// every piece it parses, so a flood draws at the display's rate, and on a page as large as the
// workbench each of those frames costs what the terminal's parse of several pieces would: the Run
// window drew a flood at two thirds of a bare page's rate with three times its frames. Paced, a
// flood draws at most every FLOOD_FRAME_MS, and the frames xterm.js asks for at every line scrolled
// (the scrollbar's, the selection's) come with those draws; output after a quiet moment, and a typed
// key's echo (`drawNow`), draw at the next frame as before. At 40 ms the agent's view kept 0.89x a
// bare page's rate, the frames it asks alone taking a frame of the workbench's each; at 80 ms with
// them, 0.92-0.99x, where 100 ms drew no faster. An agent's view, whose rows are the dearest frame of
// the page, can have its draws wait for another terminal's echo (`holdForEcho`).
import type { Terminal } from "@xterm/xterm";

/** @testOnly */
export const FLOOD_FRAME_MS = 80;
// A flood's draw waits this long at most, looked at again every ECHO_LOOK_MS, while another
// terminal's typed keys await their echo: drawn in the same frame, the echo paid for the flood's
// rows too. The echo gate's own wait (floor/writer.ts) is as long.
/** @testOnly */
export const ECHO_HOLD_MS = 50;
const ECHO_LOOK_MS = 8;

// Runs `run` after `ms`; answers what cancels it.
export type Later = (ms: number, run: () => void) => () => void;
export const later: Later = (ms, run) => {
  const id = setTimeout(run, ms);
  return () => clearTimeout(id);
};

// What xterm.js's render service asks of its debouncer (not in its public interface).
interface Debouncer {
  refresh(start: number | undefined, end: number | undefined, count: number): void;
  addRefreshCallback(callback: FrameRequestCallback): number;
  dispose(): void;
}

/** @testOnly */
export class PacedDebouncer implements Debouncer {
  private start = 0;
  private end = 0;
  private count = 0;
  private pending = false;
  private timer: (() => void) | null = null;
  private passedAt = Number.NEGATIVE_INFINITY;
  // The last draw had waited for the pace: output keeps coming.
  private flooding = false;
  private stopped = false;
  // The terminal's own writes into the page held until the next draw (`hold`), and the frames it
  // asked for meanwhile.
  private readonly held = new Set<() => void>();
  private callbacks: FrameRequestCallback[] = [];
  // Whether another terminal's echo is on its way, and since when the draw has waited for it.
  private echoAwaited: () => boolean = () => false;
  private echoWaitSince: number | null = null;

  constructor(
    private readonly inner: Debouncer,
    private readonly now: () => number = () => performance.now(),
    private readonly after: Later = later,
    private readonly gap = FLOOD_FRAME_MS,
  ) {}

  refresh(start: number | undefined, end: number | undefined, count: number): void {
    if (this.stopped) return;
    this.count = count;
    const s = start ?? 0;
    const e = end ?? count - 1;
    this.start = this.pending ? Math.min(this.start, s) : s;
    this.end = this.pending ? Math.max(this.end, e) : e;
    this.pending = true;
    const wait = this.passedAt + this.gap - this.now();
    // A timer runs late behind a busy page's tasks: the next piece parsed after it was due draws.
    if (wait <= 0) this.paced(false);
    else this.timer ??= this.after(wait, () => this.paced(true));
  }

  // The draws wait a moment for another terminal's echo while `awaited` says one is on its way.
  holdForEcho(awaited: () => boolean): void {
    this.echoAwaited = awaited;
  }

  // The rows asked for so far go to the next frame, whatever the pace.
  drawNow(): void {
    if (this.pending) this.pass();
  }

  // The scrollbar asks for a frame at every line scrolled: within the pace, it has it with the draw.
  addRefreshCallback(callback: FrameRequestCallback): number {
    if (this.stopped) return HELD_FRAME;
    if (!this.waitForDraw()) return this.inner.addRefreshCallback(callback);
    this.callbacks.push(callback);
    return HELD_FRAME;
  }

  dispose(): void {
    this.stop();
    this.inner.dispose();
  }

  // The terminal is gone: nothing more is drawn.
  stop(): void {
    this.stopped = true;
    this.timer?.();
    this.timer = null;
    this.pending = false;
    this.held.clear();
    this.callbacks = [];
  }

  // Runs `write` now, or with the next draw within the pace: a write into the page's elements (the
  // scrollbar's slider, the input's place at the cursor, the selection) asks for a frame of its own.
  hold(write: () => void): void {
    if (this.stopped) return;
    if (this.waitForDraw()) this.held.add(write);
    else write();
  }

  // Whether what asks for a frame now waits for the next draw: one is held back, or a flood's last
  // was less than a pace ago (the draw is then set for the pace's end). After a quiet draw or an
  // echo nothing waits: the input follows the cursor at the frame the echo is drawn in.
  private waitForDraw(): boolean {
    if (this.timer) return true;
    if (!this.flooding) return false;
    const wait = this.passedAt + this.gap - this.now();
    if (wait <= 0) return false;
    this.timer = this.after(wait, () => this.pass());
    return true;
  }

  // A draw at the pace's end, unless another terminal's echo is on its way: it then waits for the
  // echo's frame, ECHO_HOLD_MS at most. `timed`: its timer ran; a piece parsed after the pace's end
  // finds a wait's look already set and leaves it.
  private paced(timed: boolean): void {
    if (this.stopped) return;
    const now = this.now();
    const since = this.echoWaitSince ?? now;
    if (this.echoAwaited() && now - since < ECHO_HOLD_MS) {
      if (timed || this.echoWaitSince === null) {
        this.timer?.();
        this.timer = this.after(Math.min(ECHO_LOOK_MS, since + ECHO_HOLD_MS - now), () => this.paced(true));
      }
      this.echoWaitSince = since;
      return;
    }
    this.pass();
  }

  private pass(): void {
    this.echoWaitSince = null;
    this.flooding = this.timer !== null;
    this.timer?.();
    this.timer = null;
    const held = [...this.held];
    this.held.clear();
    for (const write of held) write();
    const callbacks = this.callbacks;
    this.callbacks = [];
    for (const callback of callbacks) this.inner.addRefreshCallback(callback);
    if (!this.pending) return;
    this.pending = false;
    this.passedAt = this.now();
    this.inner.refresh(this.start, this.end, this.count);
  }
}

// What a frame asked for within the pace answers: xterm.js only keeps it to know that one is asked.
const HELD_FRAME = -1;

export interface Paced {
  drawNow(): void;
  holdForEcho(awaited: () => boolean): void;
}

export const unpaced: Paced = { drawNow: () => undefined, holdForEcho: () => undefined };

// The timer the scrollbar hides itself with after the view last scrolled (VS Code's `TimeoutTimer`
// inside xterm.js).
interface HideTimer {
  cancelAndSet(run: () => void, ms: number): void;
  cancel(): void;
}

/** @testOnly */
export function lazyTimer(timer: HideTimer, now: () => number = () => performance.now(), after: Later = later): void {
  let deadline = 0;
  let runner: (() => void) | null = null;
  let armed: (() => void) | null = null;
  const arm = (ms: number) => {
    armed = after(ms, () => {
      armed = null;
      const left = deadline - now();
      if (left > 0) arm(left);
      else runner?.();
    });
  };
  // Every line a flood scrolls sets the timer again: one timer whose deadline moves instead of a
  // timer set and cleared a line, which cost the Run window's flood a tenth of its rate.
  timer.cancelAndSet = (run, ms) => {
    runner = run;
    deadline = now() + ms;
    if (!armed) arm(ms);
  };
  timer.cancel = () => {
    armed?.();
    armed = null;
  };
}

type Insides = {
  _core?: {
    _renderService?: { _renderDebouncer?: Debouncer };
    _viewport?: { _scrollableElement?: { _hideTimeout?: HideTimer }; _sync?: (ydisp?: number) => void };
    _syncTextArea?: () => void;
    _selectionService?: { refresh?: (linuxMouseSelection?: boolean) => void };
  };
};

// Paces `term`'s drawing, once it is open. A terminal whose insides are not as expected (another
// xterm.js) draws unpaced.
export function paceFrames(term: Terminal): Paced {
  const core = (term as unknown as Insides)._core;
  const service = core?._renderService;
  const inner = service?._renderDebouncer;
  if (inner instanceof PacedDebouncer) return inner;
  if (!service || !inner || typeof inner.refresh !== "function" || typeof inner.addRefreshCallback !== "function")
    return unpaced;
  const hide = core?._viewport?._scrollableElement?._hideTimeout;
  if (hide && typeof hide.cancelAndSet === "function" && typeof hide.cancel === "function") lazyTimer(hide);
  const paced = new PacedDebouncer(inner);
  service._renderDebouncer = paced;
  // The scrollbar follows the buffer at each line scrolled, and the input moves to the cursor at
  // each piece parsed: with the rows' draw, not a frame each.
  const viewport = core?._viewport;
  const sync = viewport?._sync;
  if (viewport && typeof sync === "function") {
    const syncNow = () => sync.call(viewport);
    viewport._sync = (ydisp?: number) => (ydisp === undefined ? paced.hold(syncNow) : sync.call(viewport, ydisp));
  }
  const syncTextArea = core?._syncTextArea;
  if (core && typeof syncTextArea === "function") {
    const syncInput = () => syncTextArea.call(core);
    core._syncTextArea = () => paced.hold(syncInput);
  }
  // Every line scrolled also asks the selection for a frame.
  const selection = core?._selectionService;
  const refreshSelection = selection?.refresh;
  if (selection && typeof refreshSelection === "function") {
    const refreshNow = () => refreshSelection.call(selection);
    selection.refresh = (linuxMouseSelection?: boolean) =>
      linuxMouseSelection ? refreshSelection.call(selection, true) : paced.hold(refreshNow);
  }
  // The render service disposes the debouncer it made, with the terminal: a paced draw still
  // waiting is dropped then.
  const dispose = inner.dispose.bind(inner);
  inner.dispose = () => {
    paced.stop();
    dispose();
  };
  return paced;
}
