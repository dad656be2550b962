import { describe, expect, test } from "vitest";
import { findItem, type MenuItem } from "../floor/menus";
import { orphanItems, resetItems, threadItems } from "./menus";

const find = (items: MenuItem[], id: string) => findItem([{ id: "m", label: "M", items }], id);
const noop = () => {};

describe("the threads area's menu entries", () => {
  test("Orphan Worktrees waits for a listed project; Manage Threads for a thread", () => {
    expect(find(orphanItems(0, { orphanWorktrees: noop }), "file.orphanWorktrees")?.disabled).toBe(true);
    expect(find(orphanItems(1, { orphanWorktrees: noop }), "file.orphanWorktrees")?.disabled).toBe(false);
    const handlers = { newThread: noop, manageThreads: noop };
    expect(find(threadItems(0, handlers), "thread.manage")?.disabled).toBe(true);
    expect(find(threadItems(2, handlers), "thread.manage")?.disabled).toBe(false);
  });
});

describe("Run › Reset Working Tree", () => {
  test.each([
    ["no thread", null, null, "Reset Working Tree (no thread has the focus)", true],
    [
      "a blocked thread",
      "t",
      "reset.whyManyGoverned",
      "Reset Working Tree (the thread has more than one governed worktree)",
      true,
    ],
    ["a thread it can reset", "t", null, "Reset Working Tree…", false],
  ])("with %s", (_, activeThread, resetBlocked, label, off) => {
    const found = find(resetItems(activeThread, resetBlocked, { resetWorktree: noop }), "run.reset");
    expect(found?.label).toBe(label);
    expect(found?.disabled).toBe(off);
  });
});
