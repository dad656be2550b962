import { describe, expect, it } from "vitest";
import { fnv1a, hunkKeys, textLines } from "./hunkKeys";

// Expected values worked out apart from this code (FNV-1a's published vectors and a separate
// implementation over the same text).
describe("FNV-1a", () => {
  it.each([
    ["", 0x811c9dc5],
    ["a", 0xe40c292c],
    ["foobar", 0xbf9cf968],
    ["two\n\0TWO", 0x0d5c38a3],
    ["two\n\0TWO\n", 0xb12d320b],
  ])("of %j", (input, want) => {
    expect(fnv1a(input)).toBe(want);
  });
});

describe("hunk keys", () => {
  it("hash the old text, a NUL and the new lines, with the text's length and a repeat count", () => {
    const hunk = { start: 1, lines: 1, oldText: "two\n" };
    expect(hunkKeys([hunk], "one\nTWO\nthree\n")).toEqual(["1d5rm6j:9:0"]);
    // The last line of a text without a final line feed is hashed without one.
    expect(hunkKeys([hunk], "one\nTWO")).toEqual(["3pg9er:8:0"]);
    // A deletion has no new lines.
    expect(hunkKeys([{ start: 1, lines: 0, oldText: "two\n" }], "one\n")[0]).toMatch(/:5:0$/);
  });

  it("count earlier hunks with the same hash and length", () => {
    const newText = "x\na\nx\nb\n";
    const added = (start: number) => ({ start, lines: 1, oldText: "" });
    expect(hunkKeys([added(0), added(2)], newText)).toEqual(["1hto8t:3:0", "1hto8t:3:1"]);
  });

  it("keep a hunk's key when lines above it change", () => {
    const hunk = { start: 1, lines: 1, oldText: "two\n" };
    const moved = { start: 3, lines: 1, oldText: "two\n" };
    expect(hunkKeys([moved], "zero\nhalf\none\nTWO\n")).toEqual(hunkKeys([hunk], "one\nTWO\n"));
  });

  it("read CRLF text as the back end splits it", () => {
    expect(textLines("a\r\nb\r\n")).toEqual(["a", "b"]);
    expect(textLines("a\nb")).toEqual(["a", "b"]);
    expect(textLines("")).toEqual([]);
    expect(hunkKeys([{ start: 1, lines: 1, oldText: "two\n" }], "one\r\nTWO\r\n")).toEqual(["1d5rm6j:9:0"]);
  });
});
