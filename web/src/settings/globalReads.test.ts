// @vitest-environment happy-dom
// The global settings read again at each change: the calls may answer out of order, and an older
// answer never brings back the values from before the change.
import { afterAll, beforeAll, expect, test, vi } from "vitest";
import { dispatchStreamMessage } from "../ipc/events";
import { answerCommands } from "../ipc/testing";
import { globalSetting, globalSettings, startGlobalSettings } from "./store";

const answered = (sound: boolean) => ({ global: { values: { notifications: { sound } } }, defaults: {} });
// The replies to the global layer's editor_settings_get, each held until the test lets it go. A
// thread's read (an editor's, which follows the settings for the window's life) is answered at once.
const held: Array<(sound: boolean) => void> = [];

const changed = () =>
  dispatchStreamMessage({ event: "event", data: JSON.stringify({ event: "editor_settings_changed", payload: {} }) });
const sound = () => globalSetting(globalSettings.get(), "notifications.sound");

let stop: () => void;
beforeAll(() => {
  answerCommands((cmd, args) => {
    if (cmd !== "editor_settings_get") return [200, null];
    if ((args as { threadId?: unknown }).threadId != null) return [200, answered(false)];
    return new Promise<Response>((resolve) =>
      held.push((value) => resolve(new Response(JSON.stringify(answered(value)), { status: 200 }))),
    );
  });
  stop = startGlobalSettings();
});
afterAll(() => stop?.());

test("an answer asked before the last change does not undo it", async () => {
  await vi.waitFor(() => expect(held.length).toBe(1));
  held[0](false);
  await vi.waitFor(() => expect(sound()).toBe(false));
  const seen: unknown[] = [];
  const off = globalSettings.subscribe(() => seen.push(sound()));
  // Two changes, two reads: the second answers first with the new value, then the first with the old.
  changed();
  changed();
  await vi.waitFor(() => expect(held.length).toBe(3));
  held[2](true);
  await vi.waitFor(() => expect(sound()).toBe(true));
  held[1](false);
  // The old answer has been taken in by now: one more read, answered, comes after it.
  changed();
  await vi.waitFor(() => expect(held.length).toBe(4));
  held[3](true);
  await vi.waitFor(() => expect(seen.length).toBeGreaterThanOrEqual(2));
  off();
  expect(seen).toEqual([true, true]);
});
