import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { appendConsoleLines, CONSOLE_LIMIT, clearConsole, vcsConsole } from "./operation";
import {
  CHANGED_DELAY_MS,
  commitBadge,
  FILES_CHANGED_DELAY_MS,
  conflictList,
  conflictNotice,
  outsideGit,
  SCHEDULE_MAX_WAIT_MS,
  scheduler,
  serialized,
} from "./refresh";

describe("scheduling a refresh", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("runs once for ten events within the delay, each replacing the one before", () => {
    const run = vi.fn();
    const s = scheduler(run);
    for (let i = 0; i < 10; i++) {
      s.schedule(CHANGED_DELAY_MS);
      vi.advanceTimersByTime(15);
    }
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(CHANGED_DELAY_MS);
    expect(run).toHaveBeenCalledTimes(1);
  });

  // A log written in the work tree changes files more often than the delay, for as long as it runs.
  it("runs within the longest wait of the first event of a stream that never pauses, and again after", () => {
    const run = vi.fn();
    const s = scheduler(run);
    const stream = (ms: number) => {
      for (let t = 0; t < ms; t += 100) {
        s.schedule(FILES_CHANGED_DELAY_MS);
        vi.advanceTimersByTime(100);
      }
    };
    stream(SCHEDULE_MAX_WAIT_MS);
    expect(run).toHaveBeenCalledTimes(1);
    stream(SCHEDULE_MAX_WAIT_MS);
    expect(run).toHaveBeenCalledTimes(2);
    // A single event waits its own delay.
    vi.advanceTimersByTime(5000);
    s.schedule(FILES_CHANGED_DELAY_MS);
    vi.advanceTimersByTime(FILES_CHANGED_DELAY_MS - 1);
    expect(run).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(1);
    expect(run).toHaveBeenCalledTimes(3);
  });

  it("runs nothing once cancelled", () => {
    const run = vi.fn();
    const s = scheduler(run);
    s.schedule(50);
    s.cancel();
    vi.advanceTimersByTime(500);
    expect(run).not.toHaveBeenCalled();
  });
});

describe("one refresh at a time", () => {
  it("queues at most one more run however many calls arrive while one runs", async () => {
    const releases: (() => void)[] = [];
    let runs = 0;
    const call = serialized(() => {
      runs++;
      return new Promise<void>((resolve) => releases.push(resolve));
    });
    const first = call();
    const waiting = [call(), call(), call()];
    expect(runs).toBe(1);
    expect(waiting[0]).toBe(waiting[2]);
    releases[0]();
    await first;
    await Promise.resolve();
    expect(runs).toBe(2);
    releases[1]();
    await Promise.all(waiting);
    expect(runs).toBe(2);
    // Idle again: the next call runs at once.
    void call();
    expect(runs).toBe(3);
    releases[2]();
  });

  it("runs the queued refresh after a failed one", async () => {
    let runs = 0;
    const call = serialized(() => (++runs === 1 ? Promise.reject(new Error("x")) : Promise.resolve()));
    const first = call().catch(() => "failed");
    const second = call();
    expect(await first).toBe("failed");
    await second;
    expect(runs).toBe(2);
  });
});

describe("state helpers", () => {
  it("lists three conflicted names, then an ellipsis", () => {
    expect(conflictList(["a", "b"])).toBe("a, b");
    expect(conflictList(["a", "b", "c", "d"])).toBe("a, b, c, …");
  });

  it("badges the Commit window with the status count only while available", () => {
    expect(commitBadge({ available: false, status: [] })).toBeNull();
    expect(
      commitBadge({
        available: true,
        status: [{ path: "/r/a", relPath: "a", staged: null, unstaged: "modified", renamedFrom: null }],
      }),
    ).toBe(1);
  });
});

describe("conflict notices", () => {
  it.each([
    [0, 2, "", "conflicts"],
    [2, 3, "merge", null],
    [2, 0, "merge", "resolved"],
    [2, 0, "", "withdrawn"],
    [0, 0, "rebase", null],
  ] as const)("from %i to %i conflicted files during %j: %s", (before, now, op, want) => {
    expect(conflictNotice(before, now, op)).toBe(want);
  });
});

describe("the Git console", () => {
  afterEach(clearConsole);

  it("keeps the last 5000 of 5001 lines", () => {
    appendConsoleLines(
      Array.from({ length: CONSOLE_LIMIT + 1 }, (_, i) => ({ kind: "out" as const, text: `line ${i}` })),
    );
    const lines = vcsConsole.get();
    expect(lines).toHaveLength(5000);
    expect(lines[0].text).toBe("line 1");
    expect(lines[4999].text).toBe("line 5000");
  });
});

describe("outsideGit", () => {
  it.each([
    [["/r/.git/index"], false],
    [["/r/.git"], false],
    ["C:\\r\\.git\\HEAD".split(","), false],
    [["/r/.git/index", "/r/a.txt"], true],
    [["/r/.gitignore"], true],
    [["/r/sub/.github/x.yml"], true],
    [[], false],
  ])("%j asks for a refresh: %s", (paths, wanted) => {
    expect(outsideGit(paths)).toBe(wanted);
  });
});
