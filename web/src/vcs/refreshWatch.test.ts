// @vitest-environment happy-dom
import { afterAll, afterEach, describe, expect, it, vi } from "vitest";
import type { StatusRecord } from "./state";

// The back end as the refresh asks it: each status read waits until the test answers it.
const backEnd = vi.hoisted(() => ({
  statusReads: [] as ((entries: unknown[]) => void)[],
  fileListeners: [] as ((paths: readonly string[]) => void)[],
}));

vi.mock("./api", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./api")>()),
  vcsRoots: () => Promise.resolve([{ root: "/w", head: "main", headCommit: "c1", operation: null }]),
  vcsBranchInfo: () => Promise.resolve({ branch: "main" }),
  vcsIndexLock: () => Promise.resolve(null),
  onVcsChanged: () => () => undefined,
}));
vi.mock("./status/api", () => ({
  vcsScopeSet: () => Promise.resolve(null),
  vcsStatus: () => new Promise((resolve) => backEnd.statusReads.push((entries) => resolve({ entries, failed: [] }))),
}));

// Test files share their worker's modules: the refresh and its state come fresh over the mocks
// above, and later files get theirs fresh again.
vi.resetModules();
const { setFileChangeSource, setVcsScope, startVcsWatch } = await import("./refresh");
const { vcsState } = await import("./state");
afterAll(() => {
  vi.doUnmock("./api");
  vi.doUnmock("./status/api");
  vi.resetModules();
});

const modified: StatusRecord = {
  path: "/w/notes.txt",
  relPath: "notes.txt",
  staged: null,
  unstaged: "modified",
  renamedFrom: null,
};

// Fake time runs on until the check holds, for as long as a person would wait for it.
async function until(check: () => boolean): Promise<boolean> {
  for (let waited = 0; !check() && waited < 5000; waited += 10) await vi.advanceTimersByTimeAsync(10);
  return check();
}

describe("a file changed while the scope's first status is read", () => {
  afterEach(() => {
    vi.useRealTimers();
    backEnd.statusReads.length = 0;
    backEnd.fileListeners.length = 0;
  });

  it("reads the status again after the answer that may predate it", async () => {
    vi.useFakeTimers();
    setFileChangeSource((listener) => {
      backEnd.fileListeners.push(listener);
      return () => undefined;
    });
    const stop = startVcsWatch();
    void setVcsScope("t-1");
    expect(await until(() => backEnd.statusReads.length === 1)).toBe(true);
    // Saved after git read the tree, before its answer came: the first answer shows no change.
    for (const told of backEnd.fileListeners) told(["/w/notes.txt"]);
    backEnd.statusReads[0]([]);
    expect(await until(() => vcsState.get().statusLoaded)).toBe(true);
    expect(vcsState.get().byPath["/w/notes.txt"]).toBeUndefined();
    expect(await until(() => backEnd.statusReads.length === 2)).toBe(true);
    backEnd.statusReads[1]([modified]);
    expect(await until(() => vcsState.get().byPath["/w/notes.txt"] !== undefined)).toBe(true);
    expect(vcsState.get().byPath["/w/notes.txt"].unstaged).toBe("modified");
    stop();
  });
});
