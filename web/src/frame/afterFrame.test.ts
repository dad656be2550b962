// Work started once the frame being drawn is out, or after a while in a window that draws none.
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { afterFrameOut } from "./afterFrame";

let frames: Array<() => void> = [];

beforeEach(() => {
  vi.useFakeTimers();
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (run: () => void) => frames.push(run));
  vi.stubGlobal("cancelAnimationFrame", (id: number) => {
    frames[id - 1] = () => {};
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const drawFrame = () => frames.splice(0).forEach((run) => run());

it("runs in the task after the next frame, and once only", () => {
  const run = vi.fn();
  afterFrameOut(run, 100);
  drawFrame();
  expect(run).not.toHaveBeenCalled();
  vi.advanceTimersByTime(0);
  expect(run).toHaveBeenCalledTimes(1);
  vi.advanceTimersByTime(200);
  expect(run).toHaveBeenCalledTimes(1);
});

it("runs after the given time in a window that draws no frame, and not again at its frame", () => {
  const run = vi.fn();
  afterFrameOut(run, 100);
  vi.advanceTimersByTime(99);
  expect(run).not.toHaveBeenCalled();
  vi.advanceTimersByTime(1);
  expect(run).toHaveBeenCalledTimes(1);
  drawFrame();
  vi.advanceTimersByTime(0);
  expect(run).toHaveBeenCalledTimes(1);
});

it("never runs once cancelled", () => {
  const run = vi.fn();
  const cancel = afterFrameOut(run, 100);
  cancel();
  drawFrame();
  vi.advanceTimersByTime(200);
  expect(run).not.toHaveBeenCalled();
});
