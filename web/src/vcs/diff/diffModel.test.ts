import { describe, expect, it } from "vitest";
import { Chunk, diff } from "@codemirror/merge";
import { Text } from "@codemirror/state";
import { chunkAt, chunkChange } from "./chunks";
import { applyUnifiedPatch, linesWithEnds, reversedPatch } from "./patch";
import { annotate, shortAuthor, type BlameLine } from "./blame";
import {
  comparisonNotices,
  compareRows,
  directoryEntries,
  selectionLabel,
  skippedNotice,
  type PathsComparison,
} from "./compareModel";
import {
  hunksMeeting,
  isStaleHunkRefusal,
  normalizeLineEndings,
  rangesMeet,
  revisionLabel,
  type LineHunk,
} from "./hunks";
import { codeLines, diffIgnoringWhitespace } from "./ignoreWhitespace";
import { hunkIncluded, toggleHunk } from "../commit/hunkInclusion";
import { fnv1a, hunkKeys } from "../commit/hunkKeys";
import { isSubsequence } from "../../floor/subsequence";
import { revisionEntries } from "./revisions";

const hunk = (start: number, lines: number, oldStart: number, oldLines: number, oldText = ""): LineHunk => ({
  kind: lines === 0 ? "deleted" : oldLines === 0 ? "added" : "modified",
  start,
  lines,
  oldStart,
  oldLines,
  oldText,
});

describe("changes of the view against the back end's hunks", () => {
  it.each([
    ["overlapping ranges", [2, 4, 3, 6], true],
    ["a range ending where the other starts", [0, 3, 3, 5], false],
    ["an insertion point inside a range", [3, 3, 2, 5], true],
    ["an insertion point at a range's start", [2, 2, 2, 5], true],
    ["an insertion point where a range ends", [5, 5, 2, 5], false],
    ["two insertion points on one line", [4, 4, 4, 4], true],
    ["two insertion points on different lines", [4, 4, 5, 5], false],
  ] as const)("%s", (_, [a, b, c, d], meets) => {
    expect(rangesMeet(a, b, c, d)).toBe(meets);
    expect(rangesMeet(c, d, a, b)).toBe(meets);
  });

  it("picks only the hunk the change lies on among three", () => {
    // Lines 1, 5 and 9 changed; 7 lines inserted at 12 in the new text.
    const hunks = [hunk(1, 1, 1, 1, "b\n"), hunk(5, 1, 5, 1, "f\n"), hunk(9, 1, 9, 1, "j\n")];
    expect(hunksMeeting(hunks, { from: 5, to: 6, oldFrom: 5, oldTo: 6 })).toEqual([1]);
    expect(hunksMeeting(hunks, { from: 12, to: 19, oldFrom: 12, oldTo: 12 })).toEqual([]);
    // A change the view drew across two hunks stages both.
    expect(hunksMeeting(hunks, { from: 5, to: 10, oldFrom: 5, oldTo: 10 })).toEqual([1, 2]);
  });

  it("finds a deletion by its old lines", () => {
    const hunks = [hunk(0, 1, 0, 1, "a\n"), hunk(4, 0, 4, 2, "e\nf\n")];
    expect(hunksMeeting(hunks, { from: 4, to: 4, oldFrom: 4, oldTo: 6 })).toEqual([1]);
  });

  it("reads the refusal of a stale hunk", () => {
    expect(isStaleHunkRefusal("hunk changed since it was shown")).toBe(true);
    expect(isStaleHunkRefusal("hunk no longer exists")).toBe(true);
    expect(isStaleHunkRefusal("binary files cannot be staged partially")).toBe(false);
  });

  it("brings line ends to \\n and labels revisions", () => {
    expect(normalizeLineEndings("a\r\nb\rc\n")).toBe("a\nb\nc\n");
    expect(revisionLabel("HEAD")).toBe("HEAD");
    expect(revisionLabel(":0")).toBe("Staged (index)");
    expect(revisionLabel("0123456789abcdef0123456789abcdef01234567")).toBe("01234567");
    expect(revisionLabel("main")).toBe("main");
  });
});

describe("chunks of the merge view as line ranges", () => {
  const doc = (lines: string[]) => Text.of(lines);
  const changes = (a: string[], b: string[]) => {
    const da = doc(a);
    const db = doc(b);
    return Chunk.build(da, db).map((c) => chunkChange(c, da, db));
  };

  it.each([
    ["a changed line", ["a", "b", "c", ""], ["a", "B", "c", ""], [{ from: 1, to: 2, oldFrom: 1, oldTo: 2 }]],
    ["two lines inserted", ["a", "b", ""], ["a", "x", "y", "b", ""], [{ from: 1, to: 3, oldFrom: 1, oldTo: 1 }]],
    ["a line deleted", ["a", "b", "c", ""], ["a", "c", ""], [{ from: 1, to: 1, oldFrom: 1, oldTo: 2 }]],
    ["the last line changed without a line feed", ["a", "b"], ["a", "c"], [{ from: 1, to: 2, oldFrom: 1, oldTo: 2 }]],
    [
      "two changes far apart",
      ["1", "2", "3", "4", "5", "6", "7", "8", "9", ""],
      ["1", "two", "3", "4", "5", "6", "7", "eight", "9", ""],
      [
        { from: 1, to: 2, oldFrom: 1, oldTo: 2 },
        { from: 7, to: 8, oldFrom: 7, oldTo: 8 },
      ],
    ],
  ])("%s", (_, a, b, expected) => {
    expect(changes(a, b)).toEqual(expected);
  });

  it("takes the chunk at the caret, else the next one, else the first", () => {
    const da = doc(["1", "2", "3", "4", "5", "6", "7", "8", "9", ""]);
    const db = doc(["1", "two", "3", "4", "5", "6", "7", "eight", "9", ""]);
    const chunks = Chunk.build(da, db);
    const line = (n: number) => db.line(n).from;
    expect(chunkAt(chunks, line(2))).toBe(chunks[0]);
    expect(chunkAt(chunks, line(5))).toBe(chunks[1]);
    expect(chunkAt(chunks, line(8) + 2)).toBe(chunks[1]);
    expect(chunkAt(chunks, db.length)).toBe(chunks[0]);
    expect(chunkAt([], 0)).toBeNull();
  });

  it("meets the back end's hunk of the same change and no other", () => {
    const da = doc(["1", "2", "3", "4", "5", "6", "7", "8", "9", ""]);
    const db = doc(["1", "two", "3", "4", "5", "6", "7", "eight", "9", ""]);
    const [, second] = Chunk.build(da, db).map((c) => chunkChange(c, da, db));
    const hunks = [hunk(1, 1, 1, 1, "2\n"), hunk(7, 1, 7, 1, "8\n")];
    expect(hunksMeeting(hunks, second)).toEqual([1]);
  });
});

describe("the working text from the index and git's patch", () => {
  const header = "diff --git a/f b/f\nindex 1111111..2222222 100644\n--- a/f\n+++ b/f\n";

  const cases: [string, string, string, string][] = [
    ["no change", "a\nb\n", "", "a\nb\n"],
    ["a changed line", "a\nb\nc\n", "@@ -2 +2 @@\n-b\n+B\n", "a\nB\nc\n"],
    ["lines added at the top", "a\n", "@@ -0,0 +1,2 @@\n+x\n+y\n", "x\ny\na\n"],
    ["a line added after the first", "a\nc\n", "@@ -1,0 +2 @@\n+b\n", "a\nb\nc\n"],
    ["a line removed", "a\nb\nc\n", "@@ -2 +1,0 @@\n-b\n", "a\nc\n"],
    [
      "two hunks",
      "1\n2\n3\n4\n5\n6\n7\n8\n",
      "@@ -1,2 +1,2 @@\n 1\n-2\n+two\n@@ -7,2 +7,2 @@\n-7\n+seven\n 8\n",
      "1\ntwo\n3\n4\n5\n6\nseven\n8\n",
    ],
    ["the final line feed dropped", "a\nb\n", "@@ -2 +2 @@\n-b\n+b\n\\ No newline at end of file\n", "a\nb"],
    ["the final line feed added", "a\nb", "@@ -2 +2 @@\n-b\n\\ No newline at end of file\n+b\n", "a\nb\n"],
    ["a new file", "", "@@ -0,0 +1,2 @@\n+new\n+file\n", "new\nfile\n"],
  ];
  it.each(cases)("%s", (_, base, hunks, expected) => {
    expect(applyUnifiedPatch(base, hunks ? header + hunks : "")).toBe(expected);
  });

  // The index from the working text: the same patch turned round gives the base back.
  it.each(cases)("taken back: %s", (_, base, hunks, expected) => {
    expect(applyUnifiedPatch(expected, reversedPatch(hunks ? header + hunks : ""))).toBe(base);
  });

  it("turns round only the hunks, not the file headers", () => {
    expect(reversedPatch(`${header}@@ -2,3 +2 @@ fn\n a\n-b\n-c\n`)).toBe(`${header}@@ -2 +2,3 @@ fn\n a\n+b\n+c\n`);
  });

  it("refuses a patch that does not fit, and a binary one", () => {
    expect(applyUnifiedPatch("a\nb\n", `${header}@@ -2 +2 @@\n-x\n+B\n`)).toBeNull();
    expect(applyUnifiedPatch("a\n", `${header}@@ -5 +5 @@\n-x\n+y\n`)).toBeNull();
    expect(applyUnifiedPatch("", "diff --git a/p b/p\nBinary files a/p and b/p differ\n")).toBeNull();
  });

  it("keeps each line's end", () => {
    expect(linesWithEnds("a\nb")).toEqual(["a\n", "b"]);
    expect(linesWithEnds("")).toEqual([]);
  });
});

describe("ignoring white space", () => {
  it("finds no difference in a line that only changed its indentation", () => {
    const a = "fn main() {\n  call();\n}\n";
    const b = "fn main() {\n\tcall();\n}\n";
    expect(diff(a, b).length).toBeGreaterThan(0);
    expect(diffIgnoringWhitespace(a, b)).toEqual([]);
  });

  it("still finds a real change and places it in the original texts", () => {
    const a = "one\n  two\nthree\n";
    const b = "one\ntwo\nTHREE\n";
    const changes = diffIgnoringWhitespace(a, b);
    expect(changes.length).toBeGreaterThan(0);
    for (const c of changes) {
      expect(a.slice(c.fromA, c.toA).toLowerCase()).toBe(b.slice(c.fromB, c.toB).toLowerCase());
      expect(c.fromA).toBeGreaterThanOrEqual(a.indexOf("three"));
    }
  });

  it("codes equal stripped lines alike and skips the surrogate range", () => {
    const coded = codeLines("a b\nc\n", "ab\nd\n")!;
    expect(coded.a[0]).toBe(coded.b[0]);
    expect(coded.a[1]).not.toBe(coded.b[1]);
    expect(coded.a.charCodeAt(0)).toBe(256);
    const many = Array.from({ length: 55_100 }, (_, i) => `l${i}`).join("\n");
    const units = codeLines(many, "")!.a;
    expect(units.charCodeAt(55_039)).toBe(55_039 + 256);
    expect(units.charCodeAt(55_040)).toBe(55_040 + 256 + 2048);
  });

  it("falls back to the plain comparison past the last code unit", () => {
    const many = Array.from({ length: 63_300 }, (_, i) => `l${i}`).join("\n");
    expect(codeLines(many, "x")).toBeNull();
    expect(diffIgnoringWhitespace("a\n", " a\n")).toEqual([]);
  });
});

describe("the annotation gutter", () => {
  const line = (commit: string, author: string, timeMs: number, summary = "s"): BlameLine => ({
    commit,
    author,
    timeMs,
    summary,
  });
  const format = {
    date: (ms: number) => `d${ms}`,
    dateTime: (ms: number) => `t${ms}`,
    notCommitted: "Not committed yet",
  };

  it.each([
    ["Ada Lovelace", "Ada"],
    ["Bartholomew", "Bartholomew"],
    ["Maximilianus Z", "Maximilianus"],
    ["Maximilianusx Z", "Maximilianu…"],
  ])("shortens %s to %s", (author, short) => {
    expect(shortAuthor(author)).toBe(short);
  });

  it("draws the oldest line at a quarter and the newest in full, uncommitted lines empty", () => {
    const zero = "0".repeat(40);
    const notes = annotate(
      [
        line("a".repeat(40), "Ada Lovelace", 1000, "first"),
        line("b".repeat(40), "Grace Hopper", 3000),
        line("c".repeat(40), "Ada", 2000),
        line(zero, "You", 0),
      ],
      format,
    );
    expect(notes.map((n) => n.text)).toEqual(["d1000 Ada", "d3000 Grace", "d2000 Ada", ""]);
    expect(notes.map((n) => n.strength)).toEqual([0.25, 1, 0.625, 1]);
    expect(notes[0].title).toBe("aaaaaaaa  Ada Lovelace  t1000\nfirst");
    expect(notes[3].title).toBe("Not committed yet");
    expect(notes[3].commit).toBeNull();
  });

  it("draws every line in full when all share one time", () => {
    expect(
      annotate([line("a".repeat(40), "A", 5), line("b".repeat(40), "B", 5)], format).map((n) => n.strength),
    ).toEqual([1, 1]);
  });
});

describe("the inclusion boxes", () => {
  it("hashes with 32-bit FNV-1a", () => {
    expect(fnv1a("")).toBe(2166136261);
    expect(fnv1a("a")).toBe(0xe40c292c);
    expect(fnv1a("foobar")).toBe(0xbf9cf968);
  });

  it("keys hunks by their old text and new lines, counting equal ones", () => {
    const newText = "x\nsame\nx\nsame\nend";
    const hunks = [hunk(1, 1, 1, 1, "old\n"), hunk(3, 1, 3, 1, "old\n"), hunk(4, 1, 4, 1, "e\n")];
    const keys = hunkKeys(hunks, newText);
    const hashed = "old\n\u0000same\n";
    expect(keys[0]).toBe(`${fnv1a(hashed).toString(36)}:${hashed.length}:0`);
    expect(keys[1]).toBe(`${fnv1a(hashed).toString(36)}:${hashed.length}:1`);
    // The last line without a line feed is hashed without one.
    expect(keys[2]).toBe(`${fnv1a("e\n\u0000end").toString(36)}:${"e\n\u0000end".length}:0`);
  });

  it.each([
    ["all, one hunk off", "all", [], "k2", { inclusion: "hunks", excluded: ["k2"] }],
    ["hunks, the last excluded one back on", "hunks", ["k2"], "k2", { inclusion: "all", excluded: [] }],
    ["hunks, every hunk off", "hunks", ["k1", "k3"], "k2", { inclusion: "none", excluded: [] }],
    ["none, one hunk on", "none", [], "k1", { inclusion: "hunks", excluded: ["k2", "k3"] }],
    ["hunks with a stale key", "hunks", ["gone", "k1"], "k3", { inclusion: "hunks", excluded: ["k1", "k3"] }],
    ["staged, one hunk off", "staged", [], "k1", { inclusion: "hunks", excluded: ["k1"] }],
  ] as const)("%s", (_, inclusion, excluded, key, expected) => {
    expect(toggleHunk(inclusion, excluded, ["k1", "k2", "k3"], key)).toEqual(expected);
  });

  it("shows a hunk included unless the file or the hunk is excluded", () => {
    expect(hunkIncluded("all", [], ["k"], "k")).toBe(true);
    expect(hunkIncluded("staged", [], ["k"], "k")).toBe(true);
    expect(hunkIncluded("none", [], ["k"], "k")).toBe(false);
    expect(hunkIncluded("hunks", ["k"], ["j", "k"], "k")).toBe(false);
    expect(hunkIncluded("hunks", ["j"], ["j", "k"], "k")).toBe(true);
  });
});

describe("the comparison dialog", () => {
  const file = (path: string, kind = "modified" as const) => ({ path, oldPath: null, kind, added: 1, removed: 2 });
  const repo = (root: string, files = [] as ReturnType<typeof file>[], extra = {}) => ({
    root,
    revision: "main",
    files,
    error: null,
    missingRevision: false,
    ...extra,
  });

  it("names the compared selection by its files' and folders' names, the first five and how many more", () => {
    expect(selectionLabel(["/w/app/notes.txt"])).toBe("Selection: notes.txt");
    expect(selectionLabel(["/w/app/lib/", "/w/app/a.txt"])).toBe("Selection: lib, a.txt");
    expect(selectionLabel(["/1", "/2", "/3", "/4", "/5", "/6"].map((p) => `/w${p}`))).toBe(
      "Selection: 1, 2, 3, 4, 5 and 1 more",
    );
  });

  it("lists the first five skipped paths and counts the rest", () => {
    expect(skippedNotice([])).toBeNull();
    expect(skippedNotice(["/a", "/b"])).toBe("Skipped content outside Git repositories: /a, /b");
    expect(skippedNotice(["/1", "/2", "/3", "/4", "/5", "/6", "/7"])).toBe(
      "Skipped content outside Git repositories: /1, /2, /3, /4, /5 and 2 more",
    );
  });

  it.each([
    [
      "nothing changed in one repository",
      { repositories: [repo("/w/app")], skippedPaths: [] },
      ["No changes against main in 1 repository"],
    ],
    [
      "nothing changed in two",
      { repositories: [repo("/w/app"), repo("/w/lib")], skippedPaths: [] },
      ["No changes against main in 2 repositories"],
    ],
    [
      "no repository has the revision",
      { repositories: [repo("/w/app", [], { missingRevision: true })], skippedPaths: [] },
      ["No repository in the selection has revision main"],
    ],
    [
      "one lacks it, one fails, one differs",
      {
        repositories: [
          repo("/w/app", [], { missingRevision: true }),
          repo("/w/lib", [], { error: "bad object" }),
          repo("/w/doc", [file("a")]),
        ],
        skippedPaths: ["/w/notes"],
      },
      [
        "Skipped content outside Git repositories: /w/notes",
        "app has no revision main",
        "Cannot compare lib against main: bad object",
      ],
    ],
  ] as const)("%s", (_, answer, notices) => {
    expect(comparisonNotices(answer as unknown as PathsComparison, "main")).toEqual(notices);
  });

  it("folds folders with a single sub-folder and heads each repository when there are several", () => {
    const one: PathsComparison = {
      repositories: [
        repo("/w/app", [file("src/main/java/App.java"), file("src/main/java/Util.java"), file("README.md")]),
      ],
      skippedPaths: [],
    };
    expect(compareRows(one).map((r) => `${r.depth}:${r.kind}:${r.name}`)).toEqual([
      "0:dir:src/main/java",
      "1:file:App.java",
      "1:file:Util.java",
      "0:file:README.md",
    ]);
    const two: PathsComparison = {
      repositories: [repo("/w/app", [file("a.txt")]), repo("/w/lib", [file("x/b.txt"), file("x/y/c.txt")])],
      skippedPaths: [],
    };
    expect(compareRows(two).map((r) => `${r.depth}:${r.kind}:${r.name}`)).toEqual([
      "0:repo:app",
      "1:file:a.txt",
      "0:repo:lib",
      "1:dir:x",
      "2:dir:y",
      "3:file:c.txt",
      "2:file:b.txt",
    ]);
  });
});

describe("a folder against a revision", () => {
  const answer: PathsComparison = {
    repositories: [
      {
        root: "/w/app",
        revision: "main",
        error: null,
        missingRevision: false,
        files: [
          { path: "src/new.ts", oldPath: null, kind: "untracked", added: 3, removed: 0 },
          { path: "src/added.ts", oldPath: null, kind: "added", added: 1, removed: 0 },
          { path: "src/gone.ts", oldPath: null, kind: "deleted", added: 0, removed: 4 },
          { path: "src/Main.ts", oldPath: null, kind: "modified", added: 1, removed: 1 },
          { path: "src/moved.ts", oldPath: "src/old.ts", kind: "renamed", added: 0, removed: 0 },
        ],
      },
    ],
    skippedPaths: [],
  };

  it("puts new files on the right only, deleted ones on the left only, the rest as differing", () => {
    expect(directoryEntries(answer).map((e) => `${e.path}:${e.status}`)).toEqual([
      "src/new.ts:rightOnly",
      "src/added.ts:rightOnly",
      "src/gone.ts:leftOnly",
      "src/Main.ts:different",
      "src/moved.ts:different",
    ]);
  });

  it("filters by the file name in any case, not by its folder", () => {
    expect(directoryEntries(answer, "MAIN").map((e) => e.path)).toEqual(["src/Main.ts"]);
    expect(directoryEntries(answer, "src")).toEqual([]);
  });
});

describe("the revision chooser", () => {
  const repos = [
    {
      root: "/w/app",
      name: "app",
      branches: [
        { name: "main", remote: false, current: true },
        { name: "feature", remote: false, current: false },
        { name: "origin/main", remote: true, current: false },
      ],
      tags: ["v1.0"],
    },
    { root: "/w/lib", name: "lib", branches: [{ name: "main", remote: false, current: true }], tags: [] },
  ];
  const shown = (typed: string) =>
    revisionEntries(repos, typed).map((e) => (e.kind === "section" ? `[${e.label}]` : `${e.revision} (${e.hint})`));

  it("lists HEAD, shared branches, then each repository's branches and tags", () => {
    expect(shown("")).toEqual([
      "HEAD (Last commit)",
      "main (In 2 repositories)",
      "[app]",
      "main (current branch)",
      "feature (local)",
      "origin/main (remote)",
      "v1.0 (tag)",
      "[lib]",
      "main (current branch)",
    ]);
  });

  it("filters by a subsequence in any case and offers the typed text as a revision", () => {
    expect(shown("FTR")).toEqual(["[app]", "feature (local)", "FTR (revision)"]);
    expect(shown("abc123")).toEqual(["abc123 (revision)"]);
    expect(shown("main")).not.toContain("main (revision)");
    expect(isSubsequence("omn", "origin/main")).toBe(true);
    expect(isSubsequence("mo", "origin/main")).toBe(false);
  });
});
