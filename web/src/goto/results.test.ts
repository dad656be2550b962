import { describe, expect, it } from "vitest";
import { matchedIndices, mergeByScore, segments } from "./results";

describe("mergeByScore", () => {
  it("orders by score, keeps the roots' order for equal scores and cuts to the limit", () => {
    const merged = mergeByScore(
      [
        {
          root: "/a",
          hits: [
            { score: 5, n: "a1" },
            { score: 1, n: "a2" },
          ],
        },
        {
          root: "/b",
          hits: [
            { score: 9, n: "b1" },
            { score: 5, n: "b2" },
          ],
        },
      ],
      3,
    );
    expect(merged.map((h) => `${h.root}:${h.n}`)).toEqual(["/b:b1", "/a:a1", "/b:b2"]);
  });
});

describe("segments", () => {
  it("cuts the text into matched and unmatched runs by character", () => {
    expect(segments("src/main.rs", [4, 5, 6, 7])).toEqual([
      { text: "src/", matched: false },
      { text: "main", matched: true },
      { text: ".rs", matched: false },
    ]);
    expect(segments("é😀x", [1])).toEqual([
      { text: "é", matched: false },
      { text: "😀", matched: true },
      { text: "x", matched: false },
    ]);
    expect(segments("ab", [])).toEqual([{ text: "ab", matched: false }]);
  });
});

describe("matchedIndices", () => {
  it.each([
    ["distance_to", "dista", [0, 1, 2, 3, 4]],
    ["distance_to", "TANCE", [3, 4, 5, 6, 7]],
    ["distance_to", "dto", [0, 3, 10]],
    ["getUserName", "gun", [0, 3, 7]],
    ["ñandú_x", "dú", [3, 4]],
    ["distance_to", "xyz", []],
    ["distance_to", "  ", []],
  ])("marks %s for %s", (name, query, indices) => {
    expect(matchedIndices(name, query)).toEqual(indices);
  });
});
