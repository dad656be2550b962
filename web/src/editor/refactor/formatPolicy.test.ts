import { describe, expect, it } from "vitest";
import {
  countChangedLines,
  excludedFromFormatting,
  formattingOptions,
  outsideRegions,
  protectedRegions,
} from "./formatPolicy";

describe("what formatting leaves alone", () => {
  it.each([
    ["gen/a/b.ts", ["gen/"], true],
    ["src/gen/b.ts", ["gen/"], false],
    ["src/x.min.js", ["*.min.js"], true],
    ["src/deep/x.pb.cc", ["src/**/*.pb.cc"], true],
    ["src/x.pb.cc", ["/src/**/*.pb.cc"], true],
    ["src/a.ts", ["src/?.ts"], true],
    ["src/ab.ts", ["src/?.ts"], false],
    ["main.cpp", [], false],
  ])("%s against %j: %s", (path, patterns, excluded) => expect(excludedFromFormatting(path, patterns)).toBe(excluded));

  const tags = { enabled: true, off: "@formatter:off", on: "@formatter:on", regexp: false };

  it("protects from an off tag to the next on tag, or to the end", () => {
    const text = "a\n// @formatter:off\nb\n// @formatter:on\nc\n// @formatter:off\nd\n";
    const regions = protectedRegions(text, tags);
    expect(regions.map((r) => text.slice(r.from, r.to))).toEqual([
      "// @formatter:off\nb\n// @formatter:on",
      "// @formatter:off\nd\n",
    ]);
    expect(protectedRegions(text, { ...tags, enabled: false })).toEqual([]);
    expect(protectedRegions("x\n# fmt: off\ny\n", { ...tags, off: "fmt:\\s*off", regexp: true })).toEqual([
      { from: 2, to: 15 },
    ]);
  });

  it("drops the changes that touch a protected region", () => {
    const changes = [
      { from: 0, to: 1, insert: "A" },
      { from: 5, to: 6, insert: "" },
      { from: 20, to: 20, insert: " " },
    ];
    expect(outsideRegions(changes, [{ from: 4, to: 10 }])).toEqual([changes[0], changes[2]]);
  });

  it.each([
    ["a\nb\nc", "a\nb\nc", 0],
    ["a\n b\nc", "a\n  b\nc", 1],
    ["int f(){\nreturn 1;}", "int f() {\n  return 1;\n}", 3],
    ["x\ny", "x\nnew\ny", 1],
    ["x\nold1\nold2\ny", "x\ny", 2],
  ])("counts the changed lines of %j against %j: %i", (before, after, count) =>
    expect(countChangedLines(before, after)).toBe(count),
  );
});

describe("the indentation a formatter is asked for", () => {
  const twoSpaces = { tabSize: 2, insertSpaces: true };
  it.each([
    ["nothing set for the language: the file's own", undefined, twoSpaces],
    ["an empty entry: the file's own", {}, twoSpaces],
    ["tabs set", { useTab: true }, { tabSize: 2, insertSpaces: false }],
    ["tabs with a tab size", { useTab: true, tabSize: 8, indent: 3 }, { tabSize: 8, insertSpaces: false }],
    ["spaces: indent wins over tab size", { tabSize: 8, indent: 4 }, { tabSize: 4, insertSpaces: true }],
    ["a tab size alone", { tabSize: 3 }, { tabSize: 3, insertSpaces: true }],
  ])("%s", (_, own, expected) => expect(formattingOptions(own, twoSpaces)).toEqual(expected));
});
