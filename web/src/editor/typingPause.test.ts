import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { typingPause } from "./typingPause";

describe("work held for a pause in the typing", () => {
  let clock = 0;
  const now = () => clock;
  const advance = (ms: number) => {
    clock += ms;
    vi.advanceTimersByTime(ms);
  };
  beforeEach(() => {
    vi.useFakeTimers();
    clock = 1000;
  });
  afterEach(() => vi.useRealTimers());

  it("holds nothing before a key or once the keys have stopped long enough", () => {
    const then = vi.fn();
    const pause = typingPause(300, then, now);
    expect(pause.holds()).toBe(false);
    pause.typed();
    advance(300);
    expect(pause.holds()).toBe(false);
    advance(1000);
    expect(then).not.toHaveBeenCalled();
  });

  it("runs what was held once, after the last of a run of keys", () => {
    const then = vi.fn();
    const pause = typingPause(300, then, now);
    const runs: number[] = [];
    then.mockImplementation(() => runs.push(clock));
    for (let key = 0; key < 10; key++) {
      pause.typed();
      expect(pause.holds()).toBe(true);
      advance(60);
    }
    // The last key was at 1540: the pause ends at 1840.
    advance(239);
    expect(then).not.toHaveBeenCalled();
    advance(1);
    expect(runs).toEqual([1840]);
    advance(2000);
    expect(then).toHaveBeenCalledTimes(1);
  });

  it("runs again only for what is held in a later run of keys", () => {
    const then = vi.fn();
    const pause = typingPause(300, then, now);
    pause.typed();
    expect(pause.holds()).toBe(true);
    advance(100);
    pause.typed();
    advance(400);
    expect(then).toHaveBeenCalledTimes(1);
    pause.typed();
    advance(400);
    expect(then).toHaveBeenCalledTimes(1);
  });

  it("drops what was held when stopped", () => {
    const then = vi.fn();
    const pause = typingPause(300, then, now);
    pause.typed();
    expect(pause.holds()).toBe(true);
    pause.stop();
    advance(1000);
    expect(then).not.toHaveBeenCalled();
  });
});
