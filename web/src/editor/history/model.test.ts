import { describe, expect, test } from "vitest";
import type { HistoryVersion } from "./api";
import { comparedPair, labelRestore, sizeText, toggleSelection, versionKey } from "./model";

const v = (id: string, path: string, kind: HistoryVersion["kind"], label?: string): HistoryVersion => ({
  id,
  path,
  kind,
  label,
  timestampMs: 0,
  size: 1,
});

describe("local history", () => {
  test("a third chosen version drops the first, and choosing again lets go", () => {
    let s = toggleSelection([], "a");
    s = toggleSelection(s, "b");
    expect(s).toEqual(["a", "b"]);
    expect(toggleSelection(s, "c")).toEqual(["b", "c"]);
    expect(toggleSelection(s, "a")).toEqual(["b"]);
  });

  test("one version is compared with the file now, two older against newer", () => {
    // The newest restored the oldest: both hold the same content, so the same id.
    const list = [{ ...v("1", "f", "save"), timestampMs: 3 }, v("2", "f", "save"), v("1", "f", "save")];
    expect(comparedPair(list, [])).toBeNull();
    expect(comparedPair(list, [versionKey(list[1])])).toEqual({ older: list[1], newer: null });
    const pair = comparedPair(list, [versionKey(list[2]), versionKey(list[0])]);
    expect([pair?.older, pair?.newer]).toEqual([list[2], list[0]]);
    expect(comparedPair(list, [versionKey(list[2])])).toEqual({ older: list[2], newer: null });
  });

  test("going to a label brings back a file deleted after it, not one deleted before", () => {
    // Newest first.
    const list = [
      v("d1", "a.txt", "delete"),
      v("s2", "c.txt", "save"),
      v("", "", "label", "L"),
      v("s3", "c.txt", "save"),
      v("d2", "b.txt", "delete"),
      v("s1", "a.txt", "save"),
      v("s0", "b.txt", "save"),
    ];
    expect(labelRestore(list, 2, null)).toEqual([
      { path: "a.txt", id: "s1" },
      { path: "c.txt", id: "s3" },
    ]);
    expect(labelRestore(list, 2, "c.txt")).toEqual([{ path: "c.txt", id: "s3" }]);
    expect(labelRestore(list, 6, null)).toEqual([]);
  });

  test("sizes in steps of 1024", () => {
    expect([sizeText(10), sizeText(2048), sizeText(3 * 1024 * 1024), sizeText(5 * 1024 ** 3)]).toEqual([
      "10 B",
      "2.0 KB",
      "3.0 MB",
      "5.0 GB",
    ]);
  });
});
