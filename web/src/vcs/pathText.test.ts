import { describe, expect, test } from "vitest";

import { shownPath } from "./pathText";

describe("shownPath", () => {
  test.each([
    ["plain.txt", "plain.txt"],
    ["ñandú/über.md", "ñandú/über.md"],
    ["\u{10feff}\u{10fefe}-bad.txt", "\\xff\\xfe-bad.txt"],
    ["dir/\u{10fe80}", "dir/\\x80"],
    ["\u{10fe7f}\u{10ff00}", "\u{10fe7f}\u{10ff00}"],
  ])("%j shows as %j", (text, shown) => {
    expect(shownPath(text)).toBe(shown);
  });
});
