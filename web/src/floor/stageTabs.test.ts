import { beforeEach, describe, expect, test } from "vitest";
import {
  closeStageTab,
  CONVERSATIONS_TAB,
  cycleStageTab,
  openConversations,
  openRequests,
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
});
