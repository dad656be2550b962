import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deadline } from "./deadline";

describe("work run once a while has passed since it was last asked for", () => {
  let clock = 0;
  // A clock of its own for each test: the deadlines read by one clock share its timer.
  let now = () => clock;
  // The fake clock and the timers moved on together a millisecond at a time.
  const advance = (ms: number) => {
    vi.advanceTimersByTime(0);
    for (let i = 0; i < ms; i++) {
      clock += 1;
      vi.advanceTimersByTime(1);
    }
  };
  beforeEach(() => {
    vi.useFakeTimers();
    clock = 1000;
    now = () => clock;
  });
  // The spies wrap the fake timers: they go first, or a later restore of every mock would put the
  // fake timers back for the files after this one.
  afterEach(() => {
    vi.restoreAllMocks();
    vi.useRealTimers();
  });
  const started = () => {
    const runs: number[] = [];
    return { runs, work: deadline(() => runs.push(clock), now) };
  };

  it("runs once, the wait after the last of a run of asks, as a timer set anew at each would", () => {
    const { runs, work } = started();
    for (let key = 0; key < 10; key++) {
      work.ask(300);
      advance(60);
    }
    // The last ask was at 1540.
    advance(239);
    expect(runs).toEqual([]);
    advance(1);
    expect(runs).toEqual([1840]);
    advance(2000);
    expect(runs).toEqual([1840]);
    expect(work.pending).toBe(false);
  });

  it("sets one timer for a run of asks at every key", () => {
    const set = vi.spyOn(globalThis, "setTimeout");
    const cleared = vi.spyOn(globalThis, "clearTimeout");
    const { runs, work } = started();
    for (let key = 0; key < 50; key++) {
      work.ask(300);
      advance(50);
    }
    advance(300);
    expect(runs).toEqual([1000 + 49 * 50 + 300]);
    // The first timer, and one moved on each time it fired before the deadline (about once a wait),
    // where a timer set anew at each ask would be 50 set and 49 cleared.
    expect(set.mock.calls.length).toBeLessThanOrEqual(12);
    expect(cleared).not.toHaveBeenCalled();
    set.mockRestore();
    cleared.mockRestore();
  });

  // Each row: the asks (at a time, for a wait) and when the work runs, as with a timer cleared and
  // set again at each ask.
  const cases: [string, [number, number][], number[]][] = [
    [
      "a shorter wait after a longer one runs at the shorter",
      [
        [0, 500],
        [100, 0],
      ],
      [1100],
    ],
    [
      "a longer wait after a shorter one runs at the longer",
      [
        [0, 100],
        [50, 400],
      ],
      [1450],
    ],
    [
      "an ask after the work ran runs it again",
      [
        [0, 100],
        [200, 100],
      ],
      [1100, 1300],
    ],
    [
      "asks at the same time run once",
      [
        [0, 150],
        [0, 150],
      ],
      [1150],
    ],
    ["a wait of nothing runs on the next turn", [[0, 0]], [1000]],
  ];
  it.each(cases)("%s", (_name, asks, expected) => {
    const { runs, work } = started();
    let at = 0;
    for (const [time, ms] of asks) {
      advance(time - at);
      at = time;
      work.ask(ms);
    }
    advance(2000);
    expect(runs).toEqual(expected);
  });

  it("runs several deadlines asked at every key on one timer, each at its own time", () => {
    const set = vi.spyOn(globalThis, "setTimeout");
    const runs: [string, number][] = [];
    const works = [120, 300, 500].map((ms) => ({ ms, work: deadline(() => runs.push([`${ms}`, clock]), now) }));
    for (let key = 0; key < 40; key++) {
      for (const { ms, work } of works) work.ask(ms);
      advance(50);
    }
    advance(1000);
    // The last asks were at 2950.
    expect(runs).toEqual([
      ["120", 3070],
      ["300", 3250],
      ["500", 3450],
    ]);
    // About one wake a shortest wait while the keys come (2 s of keys, 120 ms), where a timer each
    // would wake once a wait of its own (about 30 in all).
    expect(set.mock.calls.length).toBeLessThanOrEqual(24);
    set.mockRestore();
  });

  it("runs nothing once cancelled, and again when asked after", () => {
    const { runs, work } = started();
    work.ask(300);
    advance(100);
    work.ask(300);
    work.cancel();
    expect(work.pending).toBe(false);
    advance(1000);
    expect(runs).toEqual([]);
    work.ask(50);
    advance(50);
    expect(runs).toEqual([2150]);
  });

  it("holds a run that the work itself asks again from", () => {
    const runs: number[] = [];
    let again = true;
    const work = deadline(() => {
      runs.push(clock);
      if (again) {
        again = false;
        work.ask(100);
      }
    }, now);
    work.ask(100);
    advance(500);
    expect(runs).toEqual([1100, 1200]);
  });
});
