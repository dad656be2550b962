// @vitest-environment happy-dom
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { closeEventStream, setIpcContext } from "../ipc";
import { setFileChangeSource, setVcsScope, startVcsWatch } from "./refresh";
import { vcsState, type StatusRecord } from "./state";

// The back end as the refresh asks it: each status read waits until the test answers it.
const statusReads: ((entries: StatusRecord[]) => void)[] = [];
const fileListeners: ((paths: readonly string[]) => void)[] = [];

const answers: Record<string, unknown> = {
  vcs_scope_set: null,
  vcs_roots: [{ root: "/w", head: "main", headCommit: "c1", operation: null }],
  vcs_branch_info: { branch: "main" },
  vcs_index_lock: null,
};

beforeAll(() => {
  const fetch = async (url: string, init?: RequestInit) => {
    if (url.includes("/__ipc/events")) return new Response(new ReadableStream(), { status: 200 });
    const { cmd } = JSON.parse(String(init?.body ?? "{}")) as { cmd?: string };
    if (cmd === "vcs_status")
      return new Promise<Response>((resolve) =>
        statusReads.push((entries) => resolve(new Response(JSON.stringify({ entries, failed: [] }), { status: 200 }))),
      );
    return new Response(JSON.stringify(cmd && cmd in answers ? answers[cmd] : null), { status: 200 });
  };
  setIpcContext({ token: "t", label: "main", baseUrl: "http://127.0.0.1:9", fetch: fetch as typeof globalThis.fetch });
});
afterAll(() => {
  closeEventStream();
  setIpcContext(null);
});

const modified: StatusRecord = {
  path: "/w/notes.txt",
  relPath: "notes.txt",
  staged: null,
  unstaged: "modified",
  renamedFrom: null,
};

describe("a file changed while the scope's first status is read", () => {
  it("reads the status again after the answer that may predate it", async () => {
    setFileChangeSource((listener) => {
      fileListeners.push(listener);
      return () => undefined;
    });
    const stop = startVcsWatch();
    try {
      void setVcsScope("t-1");
      await vi.waitFor(() => expect(statusReads).toHaveLength(1));
      // Saved after git read the tree, before its answer came: the first answer shows no change.
      for (const told of fileListeners) told(["/w/notes.txt"]);
      statusReads[0]([]);
      await vi.waitFor(() => expect(vcsState.get().statusLoaded).toBe(true));
      expect(vcsState.get().byPath["/w/notes.txt"]).toBeUndefined();
      await vi.waitFor(() => expect(statusReads).toHaveLength(2));
      statusReads[1]([modified]);
      await vi.waitFor(() => expect(vcsState.get().byPath["/w/notes.txt"]?.unstaged).toBe("modified"));
    } finally {
      stop();
      setFileChangeSource(() => () => undefined);
    }
  });
});
