// @vitest-environment happy-dom
// Which threads the window takes for closed by their deletion: the record's mark, heard of by
// catalog_changed, until the deletion ends in any way but a partial removal.
import { afterAll, beforeAll, describe, expect, test, vi } from "vitest";
import { dispatchStreamMessage } from "../ipc/events";
import { answerCommands } from "../ipc/testing";
import type { ThreadRecord } from "./api";
import { closedForDeletion, startThreads, threadsState } from "./store";

let listed: ThreadRecord[] = [];
// A reply to threads_list held back while set: the page's calls and the event stream are separate
// connections, so an answer can come in after an event the back end sent later.
let holding: Array<(list: ThreadRecord[]) => void> | null = null;
let listsAsked = 0;
let problemsAsked = 0;
const record = (id: string, deleting: boolean): ThreadRecord =>
  ({
    id,
    name: id,
    roots: [],
    ...(deleting ? { deleting: { confirmDirty: true, confirmUnmerged: true } } : {}),
  }) as ThreadRecord;

const emit = (event: string, payload: unknown) =>
  dispatchStreamMessage({ event: "event", data: JSON.stringify({ event, payload }) });

// The list as the back end now answers it, read again on the catalog's change.
async function catalogChanged(list: ThreadRecord[], threadIds: string[]): Promise<void> {
  listed = list;
  emit("catalog_changed", { threadIds });
  await vi.waitFor(() => expect(threadsState.get().list).toEqual(list));
}

const closed = () => [...closedForDeletion.get()].sort();

let stop: () => void;
beforeAll(async () => {
  answerCommands((cmd) => {
    if (cmd === "catalog_problems") problemsAsked += 1;
    if (cmd !== "threads_list") return [200, []];
    listsAsked += 1;
    const held = holding;
    if (!held) return [200, listed];
    return new Promise<Response>((resolve) =>
      held.push((list) => resolve(new Response(JSON.stringify(list), { status: 200 }))),
    );
  });
  stop = startThreads();
  await vi.waitFor(() => expect(threadsState.get().ready).toBe(true));
});
afterAll(() => stop?.());

describe("a thread's deletion in the window", () => {
  test("closes it once its mark is listed, and a partial removal keeps it closed", async () => {
    await catalogChanged([record("a", true), record("b", false)], ["a"]);
    expect(closed()).toEqual(["a"]);
    emit("thread_delete_finished", { id: "a", ok: false, leftBehind: ["/w/a (Directory not empty)"] });
    expect(closed()).toEqual(["a"]);
    // Another reading of the list changes nothing: the mark still stands.
    await catalogChanged([record("a", true), record("b", false), record("c", false)], ["c"]);
    expect(closed()).toEqual(["a"]);
  });

  test("opens it again when the deletion ends otherwise, until a deletion tried anew names it", async () => {
    emit("thread_delete_finished", { id: "a", ok: false, leftBehind: [] });
    expect(closed()).toEqual([]);
    // The mark the failed ending left on the record does not close it on a later reading.
    await catalogChanged([record("a", true), record("b", false)], ["b"]);
    expect(closed()).toEqual([]);
    await catalogChanged([record("a", true), record("b", false), record("d", false)], ["a"]);
    expect(closed()).toEqual(["a"]);
  });

  test("keeps a thread deleted whole closed once it has left the list", async () => {
    emit("thread_delete_finished", { id: "a", ok: true, leftBehind: [] });
    expect(closed()).toEqual(["a"]);
    expect(threadsState.get().list.map((t) => t.id)).toEqual(["b", "d"]);
  });

  test("a list read before a whole deletion finished does not bring the thread back", async () => {
    const held: Array<(list: ThreadRecord[]) => void> = [];
    const base = { lists: listsAsked, problems: problemsAsked };
    holding = held;
    // The mark's catalog_changed: the back end answers while the thread is still listed, marked.
    emit("catalog_changed", { threadIds: ["e"] });
    await vi.waitFor(() => expect(held).toHaveLength(1));
    const stale = [...threadsState.get().list, record("e", true)];
    holding = null;
    listed = threadsState.get().list.slice();
    emit("thread_delete_finished", { id: "e", ok: true, leftBehind: [] });
    expect(threadsState.get().list.map((t) => t.id)).toEqual(["b", "d"]);
    // That answer comes in after the finish; every list asked for is read before looking.
    held[0](stale);
    await vi.waitFor(() => expect(problemsAsked - base.problems).toBe(listsAsked - base.lists));
    expect(threadsState.get().list.map((t) => t.id)).toEqual(["b", "d"]);
  });

  test("a list read before a development's deletion finished does not bring its threads back", async () => {
    const held: Array<(list: ThreadRecord[]) => void> = [];
    const base = { lists: listsAsked, problems: problemsAsked };
    // The development's role threads, one of them left marked by a deletion of its own cut short.
    await catalogChanged([record("b", false), record("d", false), record("r1", false), record("r2", true)], ["r1"]);
    holding = held;
    emit("catalog_changed", { threadIds: [] });
    await vi.waitFor(() => expect(held).toHaveLength(1));
    const stale = threadsState.get().list.slice();
    holding = null;
    listed = [record("b", false), record("d", false)];
    emit("development_delete_finished", { id: "dev", ok: true, leftBehind: [], threadIds: ["r1", "r2"] });
    expect(threadsState.get().list.map((t) => t.id)).toEqual(["b", "d"]);
    held[0](stale);
    await vi.waitFor(() => expect(problemsAsked - base.problems).toBe(listsAsked - base.lists));
    expect(threadsState.get().list.map((t) => t.id)).toEqual(["b", "d"]);
    // Their worktrees are gone: a save still held must not bring a file back there.
    expect(closed()).toEqual(["a", "e", "r1", "r2"]);
  });

  test("a development's deletion that failed leaves its threads as the back end lists them", async () => {
    await catalogChanged([record("b", false), record("d", false), record("r3", false)], ["r3"]);
    emit("development_delete_finished", { id: "dev2", ok: false, leftBehind: ["/w/dev2 (busy)"], threadIds: [] });
    await catalogChanged([record("b", false), record("d", false), record("r3", false), record("f", false)], ["f"]);
    expect(threadsState.get().list.map((t) => t.id)).toEqual(["b", "d", "r3", "f"]);
    expect(closed()).toEqual(["a", "e", "r1", "r2"]);
  });
});
