import { describe, expect, it } from "vitest";
import { committedPatterns } from "./patternList";

describe("committedPatterns", () => {
  it.each([
    [["a", "b"], 0, "  c ", ["c", "b"]],
    [["a", "b"], 1, "", ["a"]],
    [["a", "b"], 2, "c", ["a", "b", "c"]],
    [["a", "b"], 2, "  ", ["a", "b"]],
    [["a", "b"], 1, "a", ["a"]],
    [["a", "b", "c"], 0, "c", ["c", "b"]],
  ])("%j, row %i, typed %j gives %j", (list, index, typed, wanted) => {
    expect(committedPatterns(list, index, typed)).toEqual(wanted);
  });
});
