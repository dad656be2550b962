// @vitest-environment happy-dom
// The engine preferences the run actions check, read at start, at every save and at every focus:
// the reads answer in any order (each command runs on a thread of its own), and only the newest stands.
import { afterAll, describe, expect, test, vi } from "vitest";
import { holdReads } from "../floor/heldReads";
import { answerCommands } from "../ipc/testing";
import { enginePreferences, readEnginePreferences } from "./store";

const waiting = holdReads(answerCommands, (cmd) => cmd === "preferences_load");
afterAll(() => enginePreferences.set(null));

async function read() {
  readEnginePreferences();
  await vi.waitFor(() => expect(waiting).toHaveLength(1));
  return waiting.shift()!;
}

describe("the engine preferences", () => {
  test("a read from before a save answering after the save's own read does not take the save back", async () => {
    const atStart = await read();
    const afterSave = await read();
    await afterSave.answer({ drovikarExe: "/saved/drovikar" });
    expect(enginePreferences.get()).toEqual({ drovikarExe: "/saved/drovikar" });
    await atStart.answer({ drovikarExe: "/old/drovikar" });
    expect(enginePreferences.get()).toEqual({ drovikarExe: "/saved/drovikar" });
  });
});
