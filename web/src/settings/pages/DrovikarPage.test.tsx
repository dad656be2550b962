// @vitest-environment happy-dom
// The Drovikar page reads the machine preferences at every focus and every save, and saves a field
// by reading the record again: the answers come back in any order, and only the newest stands.
import { act } from "react";
import { afterAll, beforeAll, describe, expect, test, vi } from "vitest";
import { mount, type Mounted } from "../../components/testing";
import { holdReads } from "../../floor/heldReads";
import { answerCommands } from "../../ipc/testing";
import { DrovikarPage } from "./DrovikarPage";

const waiting = holdReads(answerCommands, (cmd) => cmd === "preferences_load" || cmd === "preferences_save");

async function next(cmd: string) {
  await vi.waitFor(() => expect(waiting[0]?.cmd).toBe(cmd));
  const read = waiting.shift()!;
  return { answer: (body: unknown) => act(() => read.answer(body)) };
}

let page: Mounted;
beforeAll(() => {
  page = mount(<DrovikarPage />);
});
afterAll(() => page.unmount());

const keepAwake = () => page.container.querySelector('[role="switch"]')!.getAttribute("aria-checked");

describe("the Drovikar page", () => {
  test("a read from before a save answering after the save does not take the change back", async () => {
    await (await next("preferences_load")).answer({});
    expect(keepAwake()).toBe("true");
    // The window gets the focus back: a read that the back end answers late.
    act(() => void window.dispatchEvent(new Event("focus")));
    const atFocus = await next("preferences_load");
    act(() => (page.container.querySelector('[role="switch"]') as HTMLElement).click());
    // The save reads the record, writes it and reads it again.
    await (await next("preferences_load")).answer({});
    await (await next("preferences_save")).answer(null);
    await (await next("preferences_load")).answer({ keepAwakeDuringRuns: false });
    expect(keepAwake()).toBe("false");
    await atFocus.answer({});
    expect(keepAwake()).toBe("false");
  });
});
