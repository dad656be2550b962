// Work that waits for a frame, done a slice a frame: what is left past the slice's budget goes at the
// next frame, so the keys typed meanwhile are taken between slices.
import { frameScheduler, type Scheduler } from "./editSync";

// About half a frame at 60 Hz: the rest is the keys' and the paint's.
const SLICE_BUDGET_MS = 8;

export function slicedScheduler(
  frames: Scheduler = frameScheduler,
  budgetMs = SLICE_BUDGET_MS,
  now: () => number = () => performance.now(),
): Scheduler {
  const waiting: (() => void)[] = [];
  let scheduled = false;
  const slice = () => {
    scheduled = false;
    const start = now();
    try {
      while (waiting.length > 0) {
        waiting.shift()!();
        if (now() - start >= budgetMs) break;
      }
    } finally {
      if (waiting.length > 0 && !scheduled) {
        scheduled = true;
        frames(slice);
      }
    }
  };
  return (run) => {
    waiting.push(run);
    if (scheduled) return;
    scheduled = true;
    frames(slice);
  };
}
