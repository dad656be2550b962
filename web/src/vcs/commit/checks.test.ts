import { describe, expect, it } from "vitest";
import { branchProblems, fileNameProblem, relativeToRoot, todoLines, todoProblem, type TodoItem } from "./checks";

describe("file names Windows refuses", () => {
  it.each([
    [["aux.txt"], { kind: "reserved", name: "aux.txt" }],
    [["src/con.c"], { kind: "reserved", name: "con.c" }],
    [["Nul/readme.md"], { kind: "reserved", name: "Nul" }],
    [["lib/COM7.h"], { kind: "reserved", name: "COM7.h" }],
    [["lpt1"], { kind: "reserved", name: "lpt1" }],
    [["docs/what?.md"], { kind: "char", name: "what?.md" }],
    [["a:b"], { kind: "char", name: "a:b" }],
    [["tab\there"], { kind: "char", name: "tab\there" }],
  ] as const)("%j is reported", (paths, want) => {
    expect(fileNameProblem(paths)).toEqual(want);
  });

  it.each([[[".con"]], [["console.log"]], [["com0.txt"]], [["aux.tar.gz"]], [["src/main.c", "README"]]])(
    "%j is not",
    (paths) => {
      expect(fileNameProblem(paths)).toBeNull();
    },
  );

  it("reports only the first offending component", () => {
    expect(fileNameProblem(["ok/prn/aux.txt", "bad|name"])).toEqual({ kind: "reserved", name: "prn" });
  });

  it("reads paths relative to the first root", () => {
    expect(relativeToRoot({ path: "/w/app/src/aux.c", relPath: "src/aux.c" }, "/w/app")).toBe("src/aux.c");
    expect(relativeToRoot({ path: "/w/app/lib/nul/x", relPath: "nul/x" }, "/w/app")).toBe("lib/nul/x");
    expect(relativeToRoot({ path: "/elsewhere/x", relPath: "x" }, "/w/app")).toBe("x");
  });
});

describe("the branch checks", () => {
  const branch = { head: "main", headCommit: "abc", upstream: null, ahead: 0, behind: 0, operation: null };
  it("flag a detached HEAD and a rebase, not a branch", () => {
    expect(branchProblems(branch)).toEqual([]);
    expect(branchProblems({ ...branch, head: null }).map((p) => p.title)).toEqual(["Commit in detached HEAD"]);
    expect(branchProblems({ ...branch, head: null, operation: "rebase" }).map((p) => p.title)).toEqual([
      "Commit during rebase",
    ]);
  });
});

describe("the TODO check", () => {
  it("takes whole TODO and FIXME words of the changed lines only", () => {
    const text = "// TODO old\nkeep\n  // todo: new one  \nfixme later\nTODOS are not\n";
    const hunks = [
      { start: 2, lines: 3 },
      { start: 1, lines: 0 },
    ];
    expect(todoLines(text, hunks)).toEqual([
      { line: 3, text: "// todo: new one" },
      { line: 4, text: "fixme later" },
    ]);
  });

  it("lists at most 20 entries and then an ellipsis", () => {
    const items: TodoItem[] = Array.from({ length: 21 }, (_, i) => ({ path: "a.c", line: i + 1, text: "TODO" }));
    const problem = todoProblem(items)!;
    const lines = problem.text.split("\n");
    expect(lines[0]).toBe("21 TODO items found in the changed lines:");
    expect(lines).toHaveLength(22);
    expect(lines[1]).toBe("a.c:1: TODO");
    expect(lines[21]).toBe("…");
    expect(todoProblem([{ path: "b.c", line: 2, text: "FIXME" }])!.text).toBe(
      "1 TODO item found in the changed lines:\nb.c:2: FIXME",
    );
    expect(todoProblem([])).toBeNull();
  });
});
