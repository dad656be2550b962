import { describe, expect, it } from "vitest";
import { defaultTodoSettings, noteOf, readTodoSettings, textInComment } from "./notes";
import { scanned } from "./scan";

describe("TODO notes", () => {
  const s = defaultTodoSettings();
  const outside = (line: string) => (col: number) => textInComment(line, col);

  it.each([
    ["// TODO: tidy up", { pattern: "todo", from: 3, to: 16 }],
    ["x(); // FIXME later", { pattern: "fixme", from: 8, to: 19 }],
    ['const s = "TODO later";', null],
    ["// todo: lower case", null],
    ["// TODOS are words", null],
    ["# HACK and TODO", { pattern: "hack", from: 2, to: 15 }],
    [" * XXX in a block", { pattern: "xxx", from: 3, to: 17 }],
  ])("%j", (line, want) => {
    expect(noteOf(line, s, outside(line))).toEqual(want);
  });

  it("follows the case and comment switches and the patterns turned off", () => {
    const loose = { ...s, matchCase: false, onlyInComments: false };
    expect(noteOf('s = "todo"', loose, () => false)?.pattern).toBe("todo");
    const noTodo = { ...s, patterns: { ...s.patterns, todo: { ...s.patterns.todo, enabled: false } } };
    expect(noteOf("// TODO and FIXME", noTodo, () => true)?.pattern).toBe("fixme");
  });

  it("keeps a stored colour only when it is a token or a hex colour", () => {
    const read = readTodoSettings({
      patterns: { todo: { colour: "red; background: url(x)" }, fixme: { colour: "#12ab34", enabled: false } },
      matchCase: false,
    });
    expect(read.patterns.todo.colour).toBe("var(--tk-warn)");
    expect(read.patterns.fixme).toEqual({ enabled: false, colour: "#12ab34" });
    expect(read.matchCase).toBe(false);
    expect(read.onlyInComments).toBe(true);
  });

  it.each([
    ["src/a.ts", true],
    ["node_modules/x/a.js", false],
    ["img/logo.PNG", false],
    ["Cargo.lock", false],
    ["Makefile", true],
  ])("scans %s: %s", (path, want) => {
    expect(scanned(path)).toBe(want);
  });
});
