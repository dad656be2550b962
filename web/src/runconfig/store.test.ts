// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FsChanged } from "./api";

// The back end's side of the list: each runconfig_configs call, and the page's fs_changed handler.
const backend = vi.hoisted(() => ({
  listed: [] as string[],
  fsChanged: null as ((changed: FsChanged) => void) | null,
}));

vi.mock("./api", () => ({
  listRunConfigs: (threadId: string) => {
    backend.listed.push(threadId);
    return Promise.resolve([]);
  },
  onFsChanged: (handler: (changed: FsChanged) => void) => {
    backend.fsChanged = handler;
    return () => {
      backend.fsChanged = null;
    };
  },
  saveRunConfigs: () => Promise.resolve(),
}));

const { RELOAD_DELAY_MS, startRunConfigs } = await import("./store");
const { threadsState } = await import("../threads/store");

const THREAD = "t-1";
const changed = (path: string, threadId = THREAD): FsChanged => ({ threadId, modified: [`/work/app/${path}`] });

describe("reloading the run configurations after their files change", () => {
  let stop: () => void;
  beforeEach(() => {
    vi.useFakeTimers();
    threadsState.update((s) => ({ ...s, active: THREAD }));
    stop = startRunConfigs();
    // The load of the thread made active.
    expect(backend.listed).toEqual([THREAD]);
    backend.listed.length = 0;
  });
  afterEach(() => {
    // Followed to no thread first, so the next case's start loads its thread again.
    threadsState.update((s) => ({ ...s, active: null }));
    stop();
    vi.useRealTimers();
    backend.listed.length = 0;
  });

  // Events after the gaps given (ms after the one before), and the reloads they make: one per burst,
  // the delay after its last event.
  it.each([
    [
      "a burst of five within the delay",
      ["package.json", "package.json", "package.json", "Makefile", "package.json"],
      [0, 10, 50, 100, 250],
      1,
    ],
    [
      "five each a delay apart",
      ["package.json", "package.json", "package.json", "package.json", "package.json"],
      [0, 300, 300, 300, 300],
      5,
    ],
    ["two bursts", ["package.json", "Makefile", "Cargo.toml", "package.json"], [0, 100, 500, 100], 2],
  ])("%s", (_, paths, gaps, reloads) => {
    paths.forEach((path, i) => {
      vi.advanceTimersByTime(gaps[i]);
      backend.fsChanged?.(changed(path));
    });
    expect(backend.fsChanged).not.toBeNull();
    // Nothing before the delay after the last event has passed.
    vi.advanceTimersByTime(RELOAD_DELAY_MS - 1);
    const before = gaps.slice(1).filter((gap) => gap >= RELOAD_DELAY_MS).length;
    expect(backend.listed).toHaveLength(before);
    vi.advanceTimersByTime(1);
    expect(backend.listed).toHaveLength(reloads);
    // And nothing after.
    vi.advanceTimersByTime(10 * RELOAD_DELAY_MS);
    expect(backend.listed).toEqual(Array<string>(reloads).fill(THREAD));
  });

  it("reloads for no other file and no other thread", () => {
    backend.fsChanged?.(changed("src/other.ts"));
    backend.fsChanged?.(changed("package.json", "t-2"));
    vi.advanceTimersByTime(10 * RELOAD_DELAY_MS);
    expect(backend.listed).toEqual([]);
  });
});
