// @vitest-environment happy-dom
import { afterAll, beforeAll, describe, expect, test, vi } from "vitest";
import { holdReads } from "../floor/heldReads";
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
  // The list reads sent and not answered yet.
  let waiting: ReturnType<typeof holdReads> = [];
  let stop: () => void;
  beforeAll(() => {
    waiting = holdReads(answerCommands, (cmd) => cmd === "project_trust_list");
  });
  afterAll(() => {
    stop?.();
    // The test files share their modules: the list is left unread.
    trustedFolders.set(null);
  });

  const changed = (path: string, trusted: boolean) =>
    dispatchStreamMessage({
      event: "event",
      data: JSON.stringify({ event: "project_trust_changed", payload: { path, trusted } }),
    });
  test("a read from before a trust change answering after the newer read does not take the change back", async () => {
    stop = watchTrust();
    await vi.waitFor(() => expect(waiting).toHaveLength(1));
    const first = waiting.shift()!;
    // Heard before the list is in: the list is read again.
    changed("/w/app", true);
    await vi.waitFor(() => expect(waiting).toHaveLength(1));
    const second = waiting.shift()!;
    await second.answer(["/x", "/w/app"]);
    expect(trustedFolders.get()).toEqual(["/x", "/w/app"]);
    await first.answer(["/x"]);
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
    await reads.pop()!.answer(["/x", "/w/app", "/w/lib"]);
    for (const read of [...reads, stale]) await read.answer(["/x", "/w/app"]);
    expect(trustedFolders.get()).toEqual(["/x", "/w/app", "/w/lib"]);
  });
});
