import { ChangeSet } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { moveTouched, type Span } from "./touchedSpans";

// Typed one key after another at `at`, each key's span added as the edit does.
function typed(spans: Span[], at: number, keys: number, length: number): { spans: Span[]; length: number } {
  for (let i = 0; i < keys; i++) {
    spans = moveTouched(spans, ChangeSet.of({ from: at + i, insert: "k" }, length), true);
    length++;
  }
  return { spans, length };
}

describe("moveTouched", () => {
  it("keeps a run of keys as one span", () => {
    const { spans } = typed([], 10, 200, 100);
    expect(spans).toEqual([{ from: 10, to: 210 }]);
  });

  it.each([
    ["an edit before moves a span", [{ from: 10, to: 12 }], { from: 0, insert: "abc" }, false, [{ from: 13, to: 15 }]],
    ["an edit after leaves it", [{ from: 10, to: 12 }], { from: 50, insert: "abc" }, false, [{ from: 10, to: 12 }]],
    [
      "a span apart is kept apart",
      [{ from: 10, to: 12 }],
      { from: 30, insert: "x" },
      true,
      [
        { from: 10, to: 12 },
        { from: 30, to: 31 },
      ],
    ],
    [
      "a span before is sorted first",
      [{ from: 10, to: 12 }],
      { from: 2, insert: "x" },
      true,
      [
        { from: 2, to: 3 },
        { from: 11, to: 13 },
      ],
    ],
    ["a span meeting one merges", [{ from: 10, to: 12 }], { from: 12, insert: "x" }, true, [{ from: 10, to: 13 }]],
    [
      "a deletion joining two merges them",
      [
        { from: 10, to: 12 },
        { from: 20, to: 22 },
      ],
      { from: 12, to: 20 },
      true,
      [{ from: 10, to: 14 }],
    ],
    [
      "text deleted under a span leaves it empty",
      [{ from: 10, to: 12 }],
      { from: 5, to: 15 },
      false,
      [{ from: 5, to: 5 }],
    ],
  ] as [string, Span[], { from: number; to?: number; insert?: string }, boolean, Span[]][])(
    "%s",
    (_what, before, change, added, after) => {
      expect(moveTouched(structuredClone(before), ChangeSet.of(change, 100), added)).toEqual(after);
    },
  );

  it("makes one span of many far apart", () => {
    let spans: Span[] = [];
    for (let i = 0; i < 5; i++)
      spans = moveTouched(spans, ChangeSet.of({ from: i * 10, insert: "x" }, 100 + i), true, 3);
    // The fourth made one of all; the fifth stands beside it.
    expect(spans).toEqual([
      { from: 0, to: 31 },
      { from: 40, to: 41 },
    ]);
  });
});
