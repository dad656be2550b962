import { describe, expect, it } from "vitest";
import { actionRows, fileUriToPath, fromLspEdit, HISTORY_LIMIT, RefactoringHistory } from "./edits";

describe("workspace edits", () => {
  it.each([
    ["file:///home/a/x.cpp", "/home/a/x.cpp"],
    ["file://localhost/home/a%20b/x.cpp", "/home/a b/x.cpp"],
    ["file:///C:/src/x.ts", "C:/src/x.ts"],
    ["file://server/share/x.ts", null],
    ["file:///home/a/../etc/passwd", null],
    ["untitled:1", null],
  ])("turns %s into a path", (uri, path) => expect(fileUriToPath(uri)).toBe(path));

  it("gathers edits per file and keeps what it cannot do", () => {
    const r = { start: { line: 0, character: 0 }, end: { line: 0, character: 1 } };
    const { edit, unsupported } = fromLspEdit({
      changes: { "file:///a.c": [{ range: r, newText: "x" }] },
      documentChanges: [
        { textDocument: { uri: "file:///a.c" }, edits: [{ range: r, newText: "y" }] },
        { kind: "create", uri: "file:///n.c" },
      ],
    });
    expect(edit.files).toEqual([
      {
        path: "/a.c",
        edits: [
          { range: r, newText: "y" },
          { range: r, newText: "x" },
        ],
      },
    ]);
    expect(unsupported).toEqual(["create file:///n.c"]);
  });

  it("keeps a create that is only asked for when the file is missing apart, for the caller to check", () => {
    const { unsupported, ifMissing } = fromLspEdit({
      documentChanges: [
        { kind: "create", uri: "file:///a.ts", options: { ignoreIfExists: true } },
        { kind: "create", uri: "file:///b.ts", options: { overwrite: true } } as never,
        { kind: "delete", uri: "file:///c.ts", options: { ignoreIfExists: true } },
      ],
    });
    expect(ifMissing).toEqual([{ path: "/a.ts", what: "create file:///a.ts" }]);
    expect(unsupported).toEqual(["create file:///b.ts", "delete file:///c.ts"]);
  });

  it("classifies and orders the actions, preferred first", () => {
    const rows = actionRows(
      [
        { title: "Extract function", kind: "refactor.extract" },
        { title: "Add import for vector", kind: "quickfix" },
        { title: "insert ';'", kind: "quickfix", isPreferred: true },
        { title: "insert ';'", kind: "quickfix" },
        { title: "Off", kind: "quickfix", disabled: { reason: "no" } },
      ],
      false,
    );
    expect(rows.map((r) => [r.label, r.kind])).toEqual([
      ["insert ';'", "quickFix"],
      ["Add import for vector", "autoImport"],
      ["Extract function", "refactor"],
    ]);
  });

  it("keeps the latest edits and drops the undone ones on a new edit", () => {
    const h = new RefactoringHistory();
    for (let id = 1; id <= HISTORY_LIMIT + 1; id++) h.push({ id, files: [], label: "" });
    expect(h.applied[0].id).toBe(2);
    expect(h.move(HISTORY_LIMIT + 1, "undo")).toBe(true);
    expect(h.move(3, "undo")).toBe(false);
    h.push({ id: 99, files: [], label: "" });
    expect(h.undone).toEqual([]);
  });
});
