import { describe, expect, it } from "vitest";
import { FIND_LIMIT, findInLines, firstMatchFrom } from "./find";

const plain = { matchCase: false, words: false, regex: false };

describe("find in console", () => {
  it.each([
    ["case ignored", ["Error error ERROR"], "error", plain, 3],
    ["match case", ["Error error ERROR"], "error", { ...plain, matchCase: true }, 1],
    ["query escaped", ["a.b axb"], "a.b", plain, 1],
    ["regex", ["a.b axb"], "a.b", { ...plain, regex: true }, 2],
    ["whole words", ["foo foobar $foo foo_ (foo)"], "foo", { ...plain, words: true }, 2],
    ["empty matches skipped", ["abc"], "x*", { ...plain, regex: true }, 0],
    ["unicode", ["ñandú Ñandú"], "ñandú", plain, 2],
  ])("%s", (_n, lines, query, options, count) => {
    expect(findInLines(lines, query, options).matches.length).toBe(count);
  });

  it("reports a bad regex", () => {
    expect(findInLines(["x"], "(", { ...plain, regex: true }).badRegex).toBe(true);
  });

  it("stops at the cap", () => {
    const r = findInLines(
      Array.from({ length: 3000 }, () => "hit"),
      "hit",
      plain,
    );
    expect(r.matches.length).toBe(FIND_LIMIT);
    expect(r.capped).toBe(true);
  });

  it("starts at the first visible line", () => {
    const r = findInLines(["a", "b", "a", "a"], "a", plain);
    expect(firstMatchFrom(r.matches, 1)).toBe(1);
    expect(firstMatchFrom(r.matches, 9)).toBe(0);
  });
});
