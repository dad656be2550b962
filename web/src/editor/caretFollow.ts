// What the status bar (and the navigation history) shows of the caret follows it once the frame that
// moved it is drawn. While the caret keeps moving (typing, a held arrow) only the first move of the run
// shows at once and the last one once the caret has kept still for CARET_STILL_MS: each move shown in
// between would cost the page a frame of its own between the keys' frames.
import { afterNextPaint } from "./editSync";

export const CARET_STILL_MS = 150;

export function caretFollower<T>(
  show: (at: T) => void,
  afterPaint: (run: () => void) => void = afterNextPaint,
  now: () => number = () => performance.now(),
): (at: T) => void {
  let latest: { at: T } | null = null;
  let waiting = false;
  let held = false;
  let lastMove = -Infinity;
  // One timer for a run of moves, moved on only when it fires.
  const settle = () => {
    const left = lastMove + CARET_STILL_MS - now();
    if (held && left > 0) {
      setTimeout(settle, left);
      return;
    }
    waiting = false;
    held = false;
    const { at } = latest!;
    latest = null;
    show(at);
  };
  return (at) => {
    const t = now();
    if (t - lastMove < CARET_STILL_MS) held = true;
    lastMove = t;
    latest = { at };
    if (!waiting) {
      waiting = true;
      afterPaint(settle);
    }
  };
}
