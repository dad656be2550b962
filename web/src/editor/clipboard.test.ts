import { expect, test } from "vitest";
import { reindentPaste, type PasteMode, type PasteSpot } from "./clipboard";

const spot = (before: string, opts: { languageIndent?: number; tabs?: boolean } = {}): PasteSpot => ({
  before,
  languageIndent: opts.languageIndent ?? null,
  tabSize: 4,
  indent: (cols) => (opts.tabs ? "\t".repeat(Math.floor(cols / 4)) + " ".repeat(cols % 4) : " ".repeat(cols)),
});

test.each<[string, string, PasteSpot, PasteMode, { text: string; atLineStart: boolean } | null]>([
  [
    "every line to the insertion line's indentation",
    "a();\n        b();\n  c();",
    spot("    x = "),
    "indentEachLine",
    { text: "a();\n    b();\n    c();", atLineStart: false },
  ],
  [
    "the block keeps its inner shape",
    "if (x) {\n        y();\n    }",
    spot("    "),
    "indentBlock",
    { text: "    if (x) {\n        y();\n    }", atLineStart: true },
  ],
  [
    "at a blank line part, the language's indentation",
    "  one();\n    two();",
    spot("", { languageIndent: 8 }),
    "indentEachLine",
    { text: "        one();\n        two();", atLineStart: true },
  ],
  [
    "blank lines inside stay empty",
    "a\n   \nb",
    spot("  "),
    "indentEachLine",
    { text: "  a\n\n  b", atLineStart: true },
  ],
  [
    "tabs where the unit is a tab",
    "a\n  b\nc",
    spot("\t", { tabs: true }),
    "indentBlock",
    { text: "\ta\n\t  b\n\tc", atLineStart: true },
  ],
  ["off", "a\n  b", spot("    "), "none", null],
  ["blank text", "  \n ", spot("    "), "indentEachLine", null],
  ["one line inside a line", "word", spot("  x"), "indentEachLine", null],
])("%s", (_what, pasted, where, mode, expected) => {
  expect(reindentPaste(pasted, where, mode)).toEqual(expected);
});
