// What the status bar (and the navigation history) shows of the caret follows it once the frame that
// moved it is drawn. While the caret keeps moving (typing, a held arrow) only the first move of the run
// shows at once and the last one once the caret has kept still for CARET_STILL_MS: each move shown in
// between would cost the page a frame of its own between the keys' frames.
import { afterNextPaint } from "./editSync";

/** @testOnly */
export const CARET_STILL_MS = 150;

// The follows drawn frames have not let show yet: Back and Forward take them first, since the
// history they walk is made of the caret's places.
const pending = new Set<() => void>();

export function flushCaretFollows(): void {
  for (const finish of [...pending]) finish();
}

export function caretFollower<T>(
  show: (at: T) => void,
  afterPaint: (run: () => void) => void = afterNextPaint,
  now: () => number = () => performance.now(),
): (at: T) => void {
  let latest: { at: T } | null = null;
  let waiting = false;
  let held = false;
  let lastMove = -Infinity;
  // Each wait's own number: a frame or timer of a wait that a flush ended does nothing.
  let round = 0;
  const finish = () => {
    pending.delete(finish);
    round += 1;
    waiting = false;
    held = false;
    const { at } = latest!;
    latest = null;
    show(at);
  };
  // One timer for a run of moves, moved on only when it fires.
  const settle = (mine: number) => {
    if (mine !== round) return;
    const left = lastMove + CARET_STILL_MS - now();
    if (held && left > 0) {
      setTimeout(() => settle(mine), left);
      return;
    }
    finish();
  };
  return (at) => {
    const t = now();
    if (t - lastMove < CARET_STILL_MS) held = true;
    lastMove = t;
    latest = { at };
    if (!waiting) {
      waiting = true;
      pending.add(finish);
      const mine = round;
      afterPaint(() => settle(mine));
    }
  };
}
