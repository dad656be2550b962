// @vitest-environment happy-dom
// The tree's refresh from `fs_changed` against held listings: a change told of while a folder's read
// is under way may be newer than what that read saw, so the folder is read once more after it.
import { afterAll, beforeAll, describe, expect, test, vi } from "vitest";
import { dispatchStreamMessage } from "../ipc/events";
import { answerCommands } from "../ipc/testing";
import type { ThreadRecord } from "../threads/api";
import { threadsState } from "../threads/store";
import { readFolder, startTree, treeState } from "./store";

const ROOT = "/work/shop-tree";

interface Held {
  path: string;
  answer: (names: string[]) => void;
}
const held: Held[] = [];

const emit = (event: string, payload: unknown) =>
  dispatchStreamMessage({ event: "event", data: JSON.stringify({ event, payload }) });

async function nextList(): Promise<Held> {
  await vi.waitFor(() => expect(held.length).toBeGreaterThan(0));
  return held.shift()!;
}

const names = () => (treeState.get().listings.get(ROOT) ?? []).map((e) => e.name);

let stop: () => void;
beforeAll(() => {
  answerCommands((cmd, args) => {
    if (cmd !== "fs_list") return [200, null];
    const { path } = args as { path: string };
    return new Promise<Response>((resolve) =>
      held.push({
        path,
        answer: (list) =>
          resolve(new Response(JSON.stringify(list.map((name) => ({ path: name, name, isDir: false }))))),
      }),
    );
  });
  threadsState.set({
    ...threadsState.get(),
    list: [{ id: "t1", name: "t1", roots: [{ repo: ROOT, worktree: ROOT }] } as unknown as ThreadRecord],
    active: "t1",
  });
  stop = startTree();
});
afterAll(() => stop?.());

describe("a change on disk while a folder is being read", () => {
  test("reads the folder again once the read under way has answered", async () => {
    const first = await nextList();
    expect(first.path).toBe("");
    // The file is made after the first read listed the folder, and told of before its answer came.
    emit("fs_changed", { threadId: "t1", root: ROOT, created: [`${ROOT}/new.txt`], modified: [], removed: [] });
    first.answer(["README.md"]);
    await vi.waitFor(() => expect(names()).toEqual(["README.md"]));
    const again = await nextList();
    expect(again.path).toBe("");
    again.answer(["README.md", "new.txt"]);
    await vi.waitFor(() => expect(names()).toEqual(["README.md", "new.txt"]));
  });

  test("a change after the folder was read reads it again as before", async () => {
    emit("fs_changed", { threadId: "t1", root: ROOT, created: [], modified: [], removed: [`${ROOT}/new.txt`] });
    const again = await nextList();
    again.answer(["README.md"]);
    await vi.waitFor(() => expect(names()).toEqual(["README.md"]));
  });

  test("a root told of as modified reads again every folder read below it", async () => {
    const sub = readFolder(`${ROOT}/src`);
    const first = await nextList();
    expect(first.path).toBe("src");
    first.answer(["a.ts"]);
    await sub;
    emit("fs_changed", { threadId: "t1", root: ROOT, created: [], modified: [ROOT], removed: [] });
    const reread = [await nextList(), await nextList()];
    expect(reread.map((h) => h.path).sort()).toEqual(["", "src"]);
    for (const h of reread) h.answer(h.path === "" ? ["README.md", "late.txt"] : ["a.ts", "b.ts"]);
    await vi.waitFor(() => expect(names()).toEqual(["README.md", "late.txt"]));
    await vi.waitFor(() =>
      expect((treeState.get().listings.get(`${ROOT}/src`) ?? []).map((e) => e.name)).toEqual(["a.ts", "b.ts"]),
    );
  });
});
