import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { CARET_STILL_MS, caretFollower, flushCaretFollows } from "./caretFollow";

const FRAME_MS = 16;

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// Moves the caret at the given times (ms from the start) and answers what was shown, and when.
async function follow(moves: number[]): Promise<{ at: number; shown: number }[]> {
  const start = Date.now();
  const shown: { at: number; shown: number }[] = [];
  const move = caretFollower(
    (at: number) => shown.push({ at, shown: Date.now() - start }),
    (run) => setTimeout(run, FRAME_MS),
    () => Date.now() - start,
  );
  for (const [i, t] of moves.entries()) {
    await vi.advanceTimersByTimeAsync(t - (Date.now() - start));
    move(i);
  }
  await vi.advanceTimersByTimeAsync(CARET_STILL_MS * 4);
  expect(vi.getTimerCount()).toBe(0);
  return shown;
}

const every = (ms: number, n: number) => Array.from({ length: n }, (_, i) => i * ms);

test.each([
  // A single move (a click, one arrow) shows once its frame is drawn.
  ["one move", [0], [{ at: 0, shown: FRAME_MS }]],
  // Moves further apart than the still time each show at once.
  [
    "moves apart",
    every(CARET_STILL_MS + 50, 3),
    every(CARET_STILL_MS + 50, 3).map((t, i) => ({ at: i, shown: t + FRAME_MS })),
  ],
  // Keys every 40 ms for 2 s: the first move, then the last once the caret keeps still; nothing between.
  [
    "a run of keys",
    every(40, 50),
    [
      { at: 0, shown: FRAME_MS },
      { at: 49, shown: 49 * 40 + CARET_STILL_MS },
    ],
  ],
])("%s", async (_name, moves, expected) => {
  expect(await follow(moves)).toEqual(expected);
});

test("a run of moves keeps at most one timer waiting", async () => {
  const move = caretFollower(
    () => {},
    (run) => setTimeout(run, FRAME_MS),
  );
  for (let i = 0; i < 30; i++) {
    move(i);
    await vi.advanceTimersByTimeAsync(30);
    expect(vi.getTimerCount()).toBeLessThanOrEqual(1);
  }
});

// Back pressed before the frame of a jump is drawn walks the history with the jump in it.
test.each([
  ["a move waiting for its frame", [0], [0]],
  ["a run of keys held until the caret keeps still", every(40, 5), [0, 4]],
])("a flush shows %s at once, and its frame and timer then show nothing", async (_name, moves, expected) => {
  const shown: number[] = [];
  const move = caretFollower(
    (at: number) => shown.push(at),
    (run) => setTimeout(run, FRAME_MS),
  );
  for (const [i, t] of moves.entries()) {
    await vi.advanceTimersByTimeAsync(t - (moves[i - 1] ?? 0));
    move(i);
  }
  flushCaretFollows();
  expect(shown).toEqual(expected);
  await vi.advanceTimersByTimeAsync(CARET_STILL_MS * 4);
  expect(shown).toEqual(expected);
  // Nothing waits: a second flush shows nothing, and the next move follows as before.
  flushCaretFollows();
  expect(shown).toEqual(expected);
  move(9);
  await vi.advanceTimersByTimeAsync(CARET_STILL_MS * 4);
  expect(shown).toEqual([...expected, 9]);
});
