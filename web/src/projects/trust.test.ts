// @vitest-environment happy-dom
import { afterAll, beforeAll, describe, expect, test, vi } from "vitest";
import { dispatchStreamMessage } from "../ipc/events";
import { answerCommands } from "../ipc/testing";
import { folderTrusted, trustedFolders, watchTrust } from "./trust";

describe("a trusted folder", () => {
  test.each([
    ["/w/app", true],
    ["/w/app/", true],
    ["/w/app/sub", true],
    ["/w/apple", false],
    ["/w", false],
  ])("covers %s: %s", (path, expected) => {
    expect(folderTrusted(["/x", "/w/app"], path)).toBe(expected);
  });

  test("none when the list is empty; everything under /", () => {
    expect(folderTrusted([], "/w")).toBe(false);
    expect(folderTrusted(["/"], "/w/app")).toBe(true);
  });
});

describe("the trusted folders as the window follows them", () => {
  // The list reads sent and not answered yet; the answers the page has taken in whole.
  const waiting: Array<(folders: string[]) => void> = [];
  let taken = 0;
  let stop: () => void;
  beforeAll(() => {
    answerCommands((cmd) => {
      if (cmd !== "project_trust_list") return [200, null];
      return new Promise<Response>((resolve) =>
        waiting.push((folders) => {
          const body = JSON.stringify(folders);
          resolve({
            status: 200,
            statusText: "OK",
            text: () => Promise.resolve(body).finally(() => (taken += 1)),
          } as Response);
        }),
      );
    });
  });
  afterAll(() => stop?.());

  const changed = (path: string, trusted: boolean) =>
    dispatchStreamMessage({
      event: "event",
      data: JSON.stringify({ event: "project_trust_changed", payload: { path, trusted } }),
    });
  async function answer(read: (folders: string[]) => void, folders: string[]): Promise<void> {
    const before = taken;
    read(folders);
    await vi.waitFor(() => expect(taken).toBe(before + 1));
    // What follows the body's reading runs before the next task.
    await new Promise((next) => setTimeout(next, 0));
  }

  test("a read from before a trust change answering after the newer read does not take the change back", async () => {
    stop = watchTrust();
    await vi.waitFor(() => expect(waiting).toHaveLength(1));
    const first = waiting.shift()!;
    // Heard before the list is in: the list is read again.
    changed("/w/app", true);
    await vi.waitFor(() => expect(waiting).toHaveLength(1));
    const second = waiting.shift()!;
    await answer(second, ["/x", "/w/app"]);
    expect(trustedFolders.get()).toEqual(["/x", "/w/app"]);
    await answer(first, ["/x"]);
    expect(trustedFolders.get()).toEqual(["/x", "/w/app"]);
  });

  test("a change heard while the list is read anew is read again, not lost to the read on its way", async () => {
    // Watched anew: the list the window knew is read again. (The test's event stream never opens, so
    // the first watch's listener stays and hears the change too.)
    stop();
    stop = watchTrust();
    await vi.waitFor(() => expect(waiting).toHaveLength(1));
    const stale = waiting.shift()!;
    changed("/w/lib", true);
    await vi.waitFor(() => expect(waiting.length).toBeGreaterThan(0));
    const reads = waiting.splice(0);
    await answer(reads.pop()!, ["/x", "/w/app", "/w/lib"]);
    for (const read of [...reads, stale]) await answer(read, ["/x", "/w/app"]);
    expect(trustedFolders.get()).toEqual(["/x", "/w/app", "/w/lib"]);
  });
});
