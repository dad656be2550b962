// @vitest-environment happy-dom
// The engine preferences the run actions check, read at start, at every save and at every focus:
// the reads answer in any order (each command runs on a thread of its own), and only the newest stands.
import { beforeAll, describe, expect, test, vi } from "vitest";
import { dispatchStreamMessage } from "../ipc/events";
import { answerCommands } from "../ipc/testing";
import { WindowMessage } from "../ipc/windowMessages";
import { enginePreferences } from "./store";

// The preferences reads sent and not answered yet.
const waiting: Array<(prefs: Record<string, unknown>) => void> = [];
let taken = 0;

beforeAll(async () => {
  answerCommands((cmd) => {
    if (cmd !== "preferences_load") return [200, null];
    return new Promise<Response>((resolve) =>
      waiting.push((prefs) => {
        const body = JSON.stringify(prefs);
        resolve({
          status: 200,
          statusText: "OK",
          text: () => Promise.resolve(body).finally(() => (taken += 1)),
        } as Response);
      }),
    );
  });
  // The area starts itself once loaded in a window.
  await import("./contributions");
});

async function answer(read: (prefs: Record<string, unknown>) => void, prefs: Record<string, unknown>): Promise<void> {
  const before = taken;
  read(prefs);
  await vi.waitFor(() => expect(taken).toBe(before + 1));
  // What follows the body's reading runs before the next task.
  await new Promise((next) => setTimeout(next, 0));
}

describe("the engine preferences", () => {
  test("a read from before a save answering after the save's own read does not take the save back", async () => {
    await vi.waitFor(() => expect(waiting).toHaveLength(1));
    const atStart = waiting.shift()!;
    dispatchStreamMessage({
      event: "event",
      data: JSON.stringify({ event: WindowMessage.preferencesSaved, payload: null }),
    });
    await vi.waitFor(() => expect(waiting).toHaveLength(1));
    const afterSave = waiting.shift()!;
    await answer(afterSave, { drovikarExe: "/saved/drovikar" });
    expect(enginePreferences.get()).toEqual({ drovikarExe: "/saved/drovikar" });
    await answer(atStart, { drovikarExe: "/old/drovikar" });
    expect(enginePreferences.get()).toEqual({ drovikarExe: "/saved/drovikar" });
  });
});
