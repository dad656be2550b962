import { describe, expect, it } from "vitest";
import { isSubsequence, type SubsequenceOptions } from "./subsequence";

describe("subsequence match", () => {
  it.each<[string, string, SubsequenceOptions, boolean]>([
    ["fb", "feature/Bar", {}, true],
    ["bf", "feature/bar", {}, false],
    ["", "x", {}, true],
    ["x", "", {}, false],
    ["omn", "origin/main", {}, true],
    ["aa", "a", {}, false],
    ["FB", "feature/bar", { matchCase: true }, false],
    ["fB", "feature/Bar", { matchCase: true }, true],
    ["rb p", "Rebuild_Project", {}, false],
    ["rb p", "Rebuild_Project", { skipSpace: true }, true],
    ["circ\tle", "circle.cpp:3", { skipSpace: true }, true],
    ["   ", "", { skipSpace: true }, true],
    ["😀b", "a😀b", {}, true],
    ["😀😀", "a😀b", {}, false],
  ])("%j in %j (%j): %s", (query, text, options, want) => {
    expect(isSubsequence(query, text, options)).toBe(want);
  });
});
