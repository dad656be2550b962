// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { HISTORY_LIMIT, HISTORY_PREFIX, menuLabel, readHistory, rememberMessage, withMessage } from "./history";

describe("commit message history", () => {
  afterEach(() => localStorage.clear());

  it("keeps the newest 20, without repeats", () => {
    let list: string[] = [];
    for (let i = 1; i <= 25; i++) list = withMessage(list, `message ${i}`);
    expect(list).toHaveLength(HISTORY_LIMIT);
    expect(list[0]).toBe("message 25");
    expect(list[19]).toBe("message 6");
  });

  it("moves a message committed again to the front", () => {
    const list = withMessage(["c", "b", "a"], "  a \n");
    expect(list).toEqual(["a", "c", "b"]);
    expect(withMessage(list, "   ")).toEqual(list);
  });

  it("is stored per first root", () => {
    rememberMessage("/w/one", "first");
    rememberMessage("/w/one", "second");
    rememberMessage("/w/two", "other");
    expect(readHistory("/w/one")).toEqual(["second", "first"]);
    expect(JSON.parse(localStorage.getItem(`${HISTORY_PREFIX}/w/two`)!)).toEqual(["other"]);
    localStorage.setItem(`${HISTORY_PREFIX}/w/bad`, "{not json");
    expect(readHistory("/w/bad")).toEqual([]);
  });

  it("shows a message by its first line cut to 80 characters", () => {
    expect(menuLabel("Subject\n\nBody")).toBe("Subject");
    expect(menuLabel("x".repeat(100))).toHaveLength(80);
  });
});
