// @vitest-environment happy-dom
// The engine preferences the run actions check, read at start, at every save and at every focus:
// the reads answer in any order (each command runs on a thread of its own), and only the newest stands.
import { beforeAll, describe, expect, test, vi } from "vitest";
import { holdReads } from "../floor/heldReads";
import { dispatchStreamMessage } from "../ipc/events";
import { answerCommands } from "../ipc/testing";
import { WindowMessage } from "../ipc/windowMessages";
import { enginePreferences } from "./store";

// The preferences reads sent and not answered yet.
const waiting = holdReads(answerCommands, (cmd) => cmd === "preferences_load");

beforeAll(async () => {
  // The area starts itself once loaded in a window.
  await import("./contributions");
});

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
    await afterSave.answer({ drovikarExe: "/saved/drovikar" });
    expect(enginePreferences.get()).toEqual({ drovikarExe: "/saved/drovikar" });
    await atStart.answer({ drovikarExe: "/old/drovikar" });
    expect(enginePreferences.get()).toEqual({ drovikarExe: "/saved/drovikar" });
  });
});
