import { describe, expect, it } from "vitest";
import { slicedScheduler } from "./slicedFrames";

// Frames the test draws by hand, and a clock each piece of work moves on.
function setUp(budgetMs: number) {
  const frames: (() => void)[] = [];
  let clock = 0;
  const schedule = slicedScheduler(
    (run) => frames.push(run),
    budgetMs,
    () => clock,
  );
  const done: string[] = [];
  const work =
    (name: string, ms: number, fail = false) =>
    () => {
      clock += ms;
      done.push(name);
      if (fail) throw new Error(name);
    };
  const frame = () => frames.shift()!();
  return { frames, schedule, done, work, frame };
}

describe("slicedScheduler", () => {
  it("does what fits the budget in a frame and the rest in the frames after, in order", () => {
    const { frames, schedule, done, work, frame } = setUp(8);
    for (const name of ["a", "b", "c", "d"]) schedule(work(name, 5));
    expect(frames).toHaveLength(1);
    frame();
    expect(done).toEqual(["a", "b"]);
    // Work asked meanwhile joins the queue: one frame is asked for, not one each.
    schedule(work("e", 1));
    expect(frames).toHaveLength(1);
    frame();
    expect(done).toEqual(["a", "b", "c", "d"]);
    frame();
    expect(done).toEqual(["a", "b", "c", "d", "e"]);
    expect(frames).toHaveLength(0);
  });

  it("goes on at the next frame after a piece that throws", () => {
    const { frames, schedule, done, work, frame } = setUp(100);
    schedule(work("a", 1, true));
    schedule(work("b", 1));
    expect(frame).toThrow("a");
    expect(frames).toHaveLength(1);
    frame();
    expect(done).toEqual(["a", "b"]);
  });
});
