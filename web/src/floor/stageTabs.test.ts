import { beforeEach, describe, expect, test } from "vitest";
import {
  closeStageTab,
  CONVERSATIONS_TAB,
  cycleStageTab,
  openConversations,
  openRequests,
  registerStageItems,
  REQUESTS_TAB,
  selectStageTab,
  stageTabClosable,
  stageTabs,
  TASKS_TAB,
} from "./stageTabs";

const shown = () => stageTabs.get().active.t ?? null;

describe("the stage tab keys", () => {
  beforeEach(() => stageTabs.set({ active: {}, requests: {}, conversations: {} }));

  test("the next and previous tab go round the strip, the open tabs included", () => {
    openRequests("t");
    openConversations("t", false);
    selectStageTab("t", null);
    const walked = [1, 1, 1, 1].map(() => (cycleStageTab("t", 1), shown()));
    expect(walked).toEqual([TASKS_TAB, REQUESTS_TAB, CONVERSATIONS_TAB, null]);
    cycleStageTab("t", -1);
    expect(shown()).toBe(CONVERSATIONS_TAB);
  });

  test("with no tab opened the strip is the session and the tasks", () => {
    cycleStageTab("t", -1);
    expect(shown()).toBe(TASKS_TAB);
    cycleStageTab("t", -1);
    expect(shown()).toBe(null);
  });

  test.each([
    ["the session", null, false],
    ["the tasks", TASKS_TAB, false],
    ["the requests", REQUESTS_TAB, true],
    ["the conversations", CONVERSATIONS_TAB, true],
  ])("closing %s tab", (_, tab, closes) => {
    openRequests("t");
    openConversations("t", false);
    selectStageTab("t", tab);
    expect(stageTabClosable("t")).toBe(closes);
    closeStageTab("t");
    const s = stageTabs.get();
    expect(!!s.requests.t && !!s.conversations.t).toBe(!closes);
    expect(shown()).toBe(closes ? null : tab);
  });

  test("the open files come after the strip's own tabs: the keys reach them, show them and close them", () => {
    const files = ["\u0000file:a", "\u0000file:b"];
    const shownFiles: string[] = [];
    const stop = registerStageItems({
      list: (thread) => (thread === "t" ? files.map((id) => ({ id, label: id, closeLabel: `Close ${id}` })) : []),
      show: (_, id) => shownFiles.push(id),
      close: (_, id) => files.splice(files.indexOf(id), 1),
    });
    try {
      selectStageTab("t", TASKS_TAB);
      cycleStageTab("t", 1);
      expect(shown()).toBe("\u0000file:a");
      cycleStageTab("t", 1);
      expect(shown()).toBe("\u0000file:b");
      expect(shownFiles).toEqual(["\u0000file:a", "\u0000file:b"]);
      expect(stageTabClosable("t")).toBe(true);
      closeStageTab("t");
      expect(files).toEqual(["\u0000file:a"]);
      expect(shown()).toBe(null);
      cycleStageTab("t", -1);
      expect(shown()).toBe("\u0000file:a");
      cycleStageTab("t", 1);
      expect(shown()).toBe(null);
      // Another thread's strip has none of them.
      cycleStageTab("u", -1);
      expect(stageTabs.get().active.u).toBe(TASKS_TAB);
    } finally {
      stop();
    }
  });
});
