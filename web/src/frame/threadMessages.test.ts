import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { EMPTY_STATE, setMessage, windowNotifications } from "../floor/notifications";
import { setActiveThread, threadsState } from "../threads/store";
import { followThreadMessages } from "./threadMessages";

const line = () => windowNotifications.get().message;
const say = (message: string) => windowNotifications.update((s) => setMessage(s, message));

describe("the message line of each thread", () => {
  let stop: (() => void) | null = null;
  // The page's stores are shared by the files of one run: start from no thread shown.
  beforeEach(() => {
    threadsState.update((s) => ({ ...s, active: null }));
    windowNotifications.set(EMPTY_STATE);
  });
  afterEach(() => {
    stop?.();
    threadsState.update((s) => ({ ...s, active: null }));
    windowNotifications.set(EMPTY_STATE);
  });

  test("a thread's message goes with it and comes back with it", () => {
    stop = followThreadMessages();
    say("before any thread");
    setActiveThread("a");
    // What the window said before a thread was shown stays with the first one.
    expect(line()).toBe("before any thread");
    say("Imports optimized.");
    setActiveThread("b");
    expect(line()).toBe("");
    say("Extract Method cannot be done here.");
    setActiveThread("a");
    expect(line()).toBe("Imports optimized.");
    setActiveThread("b");
    expect(line()).toBe("Extract Method cannot be done here.");
    // No thread shown: none of theirs.
    setActiveThread(null);
    expect(line()).toBe("");
  });
});
