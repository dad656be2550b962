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
  // A pause of 300 ms, and a key typed with work held at it.
  const started = () => {
    const then = vi.fn();
    return { then, pause: typingPause(300, then, now) };
  };
  const keyHolding = (pause: ReturnType<typeof typingPause>) => {
    pause.typed();
    expect(pause.holds()).toBe(true);
  };

  it("holds nothing before a key or once the keys have stopped long enough", () => {
    const { then, pause } = started();
    expect(pause.holds()).toBe(false);
    pause.typed();
    advance(300);
    expect(pause.holds()).toBe(false);
    advance(1000);
    expect(then).not.toHaveBeenCalled();
  });

  it("runs what was held once, after the last of a run of keys", () => {
    const { then, pause } = started();
    const runs: number[] = [];
    then.mockImplementation(() => runs.push(clock));
    for (let key = 0; key < 10; key++) {
      keyHolding(pause);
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
    const { then, pause } = started();
    keyHolding(pause);
    advance(100);
    pause.typed();
    advance(400);
    expect(then).toHaveBeenCalledTimes(1);
    pause.typed();
    advance(400);
    expect(then).toHaveBeenCalledTimes(1);
  });

  it("drops what was held when stopped", () => {
    const { then, pause } = started();
    keyHolding(pause);
    pause.stop();
    advance(1000);
    expect(then).not.toHaveBeenCalled();
  });
});
