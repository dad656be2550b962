// How often a terminal draws its rows while output keeps coming. xterm.js asks for a frame after
// every piece it parses, so a flood draws at the display's rate, and on a page as large as the
// workbench each of those frames costs what the terminal's parse of several pieces would: the Run
// window drew a flood at two thirds of a bare page's rate with three times its frames. Paced, a
// flood draws at most every FLOOD_FRAME_MS; output after a quiet moment, and a typed key's echo
// (`drawNow`), draw at the next frame as before.
import type { Terminal } from "@xterm/xterm";

/** @testOnly */
export const FLOOD_FRAME_MS = 40;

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
  private stopped = false;
  // The terminal's own writes into the page held until the next draw (`hold`).
  private readonly held = new Set<() => void>();

  constructor(
    private readonly inner: Debouncer,
    private readonly now: () => number = () => performance.now(),
    private readonly after: Later = later,
    private readonly gap = FLOOD_FRAME_MS,
    // Whether to pace now (an agent's view: only while nobody acts).
    private readonly pacing: () => boolean = () => true,
  ) {}

  refresh(start: number | undefined, end: number | undefined, count: number): void {
    if (this.stopped) return;
    this.count = count;
    const s = start ?? 0;
    const e = end ?? count - 1;
    this.start = this.pending ? Math.min(this.start, s) : s;
    this.end = this.pending ? Math.max(this.end, e) : e;
    this.pending = true;
    const wait = this.pacing() ? this.passedAt + this.gap - this.now() : 0;
    // A timer runs late behind a busy page's tasks: the next piece parsed after it was due draws.
    if (wait <= 0) this.pass();
    else this.timer ??= this.after(wait, () => this.pass());
  }

  // The rows asked for so far go to the next frame, whatever the pace.
  drawNow(): void {
    if (this.pending) this.pass();
  }

  addRefreshCallback(callback: FrameRequestCallback): number {
    return this.inner.addRefreshCallback(callback);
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
  }

  // Runs `write` now, or with the next draw while one is held back: a write into the page's
  // elements (the scrollbar's slider, the input's place at the cursor) asks for a frame of its own.
  hold(write: () => void): void {
    if (this.stopped) return;
    if (this.timer) this.held.add(write);
    else write();
  }

  private pass(): void {
    this.timer?.();
    this.timer = null;
    const held = [...this.held];
    this.held.clear();
    for (const write of held) write();
    if (!this.pending) return;
    this.pending = false;
    this.passedAt = this.now();
    this.inner.refresh(this.start, this.end, this.count);
  }
}

export interface Paced {
  drawNow(): void;
}

export const unpaced: Paced = { drawNow: () => undefined };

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
  };
};

// Paces `term`'s drawing, once it is open. A terminal whose insides are not as expected (another
// xterm.js) draws unpaced.
export function paceFrames(term: Terminal, pacing?: () => boolean): Paced {
  const core = (term as unknown as Insides)._core;
  const service = core?._renderService;
  const inner = service?._renderDebouncer;
  if (inner instanceof PacedDebouncer) return inner;
  if (!service || !inner || typeof inner.refresh !== "function" || typeof inner.addRefreshCallback !== "function")
    return unpaced;
  const hide = core?._viewport?._scrollableElement?._hideTimeout;
  if (hide && typeof hide.cancelAndSet === "function" && typeof hide.cancel === "function") lazyTimer(hide);
  const paced = new PacedDebouncer(inner, undefined, undefined, undefined, pacing);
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
  // The render service disposes the debouncer it made, with the terminal: a paced draw still
  // waiting is dropped then.
  const dispose = inner.dispose.bind(inner);
  inner.dispose = () => {
    paced.stop();
    dispose();
  };
  return paced;
}
