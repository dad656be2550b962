import { ChangeSet, Text } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { minimalChanges, fromWire } from "../changes";
import { goesOn, reindented, reindentEdits } from "./reindent";

const doc = (s: string) => Text.of(s.split("\n"));
const TABS = { tabSize: 8, insertSpaces: false };

// clangd's answer as the changes from `before` to what it formatted.
const edits = (before: string, formatted: string) =>
  fromWire(minimalChanges(before, formatted), before.length) as ChangeSet;

const formatted = (before: string, after: string, indent = TABS) =>
  reindentEdits(doc(before), edits(before, after), indent).apply(doc(before)).toString();

describe("clangd's edits in the document's indentation", () => {
  it.each([
    [2, "\t"],
    [4, "\t\t"],
    // An odd space (a block comment's star) stays a space after the tabs.
    [3, "\t "],
  ])("%i spaces of a statement's first line become %j", (spaces, indent) => {
    expect(reindented(spaces, TABS)).toBe(indent);
  });

  it.each([
    ["\tf(a,", true],
    ["\tx = a +", true],
    ['\tputs("a"', true],
    ["\tif (x)", false],
    ["\tx = 1;", false],
    ["\t/* done */", false],
    ["\tcase 0:", false],
  ])("after %j the next line goes on with it: %s", (line, on) => {
    expect(goesOn(line)).toBe(on);
  });

  it("indents a statement without braces under its if, a case label at its switch", () => {
    const before =
      "int f(int x) {\n\tif (x)\n\t\treturn 1;\n\tswitch (x) {\n\tcase 0:\n\t\tbreak;\n\t}\n\treturn 0;\n}\n";
    const clangd =
      "int f(int x) {\n  if (x)\n    return 1;\n  switch (x) {\n  case 0:\n    break;\n  }\n  return 0;\n}\n";
    expect(formatted(before, clangd)).toBe(before);
  });

  it("gives a tab-indented file its tabs back where clangd wrote its two spaces", () => {
    const before = "int\nmain(void)\n{\n\tif (x) {\n\t\ty = f(a,\n\t\t    b);\n\t}\n\treturn 0;\n}\n";
    const clangd = "int main(void) {\n  if (x) {\n    y = f(a,\n          b);\n  }\n  return 0;\n}\n";
    expect(formatted(before, clangd)).toBe(
      "int main(void) {\n\tif (x) {\n\t\ty = f(a,\n\t\t      b);\n\t}\n\treturn 0;\n}\n",
    );
  });

  it("gives a four-space file its four spaces", () => {
    const before = "void f() {\n    g();\n    if (x) {\n        h();\n    }\n}\n";
    const clangd = "void f() {\n  g();\n  if (x) {\n    h();\n  }\n}\n";
    expect(formatted(before, clangd, { tabSize: 4, insertSpaces: true })).toBe(before);
  });

  it("leaves the lines clangd did not touch as they were", () => {
    const before = "void f() {\n\tg();\n   /* kept */\n\th();\n}\n";
    // Each tab replaced by two spaces, the comment's line not touched.
    const set = ChangeSet.of(
      [
        { from: 11, to: 12, insert: "  " },
        { from: 31, to: 32, insert: "  " },
      ],
      before.length,
    );
    expect(reindentEdits(doc(before), set, TABS).apply(doc(before)).toString()).toBe(
      "void f() {\n\tg();\n   /* kept */\n\th();\n}\n",
    );
  });

  it("leaves clangd's own indentation when the document has it", () => {
    const before = "void f() {\ng();\n}\n";
    const set = edits(before, "void f() {\n  g();\n}\n");
    expect(reindentEdits(doc(before), set, { tabSize: 2, insertSpaces: true })).toBe(set);
  });
});
