import { describe, expect, it } from "vitest";
import {
  buildRows,
  checkName,
  DEFAULT_OPTIONS,
  EXPANDED_CAP,
  fileListTree,
  freeName,
  hiddenMatcher,
  DEFAULT_HIDDEN,
  matchRank,
  mergeEdits,
  namePlatform,
  mergeListing,
  planRefresh,
  readOptions,
  restoredExpanded,
  storedExpanded,
  threadRoots,
  visibleEntries,
  type Entry,
} from "./model";

const t = (key: string, vars?: Record<string, string>) => (vars?.name ? `${key}:${vars.name}` : key);

const entry = (path: string, dir = false, extra: Partial<Entry> = {}): Entry => ({
  name: path.slice(path.lastIndexOf("/") + 1),
  path,
  dir,
  symlink: false,
  special: null,
  modifiedMs: null,
  ignored: false,
  state: null,
  ...extra,
});

describe("free names for copies", () => {
  it.each([
    ["notes.txt", false, [], "notes.txt"],
    ["notes.txt", false, ["notes.txt"], "notes copy.txt"],
    ["notes.txt", false, ["notes.txt", "notes copy.txt"], "notes copy 2.txt"],
    ["lib", true, ["lib"], "lib copy"],
    [".env", false, [".env"], ".env copy"],
    ["a.tar.gz", false, ["a.tar.gz"], "a.tar copy.gz"],
    ["v1.2", true, ["v1.2"], "v1.2 copy"],
  ])("%s (folder %s) among %j becomes %s", (name, dir, taken, expected) => {
    expect(freeName(name, dir, taken)).toBe(expected);
  });

  it("compares without case where the platform does", () => {
    expect(freeName("Notes.txt", false, ["notes.txt"], true)).toBe("Notes copy.txt");
    expect(freeName("Notes.txt", false, ["notes.txt"], false)).toBe("Notes.txt");
  });
});

describe("names checked before a create or rename", () => {
  const siblings = ["src", "README.md"];
  it.each([
    ["", true, "projectTree.name.empty"],
    ["  ", true, "projectTree.name.empty"],
    ["a\0b", true, "projectTree.name.invalidChar"],
    ["/abs", true, "projectTree.name.startsWithSlash"],
    ["a//b", true, "projectTree.name.emptySegment"],
    ["a/../b", true, "projectTree.name.notValid:.."],
    [".", false, "projectTree.name.notValid:."],
    ["a/b", false, "projectTree.name.hasSlash"],
    ["x".repeat(256), true, "projectTree.name.tooLong"],
    ["README.md", true, "projectTree.name.exists:README.md"],
    ["src", true, "projectTree.name.exists:src"],
  ])("%j (nested %s) is refused with %s", (name, nested, error) => {
    expect(checkName(name, t, { nested, siblings, folders: ["src"] }).error).toBe(error);
  });

  it("lets a nested name go through a folder that exists, but not through a file", () => {
    expect(checkName("src/util/a.ts", t, { nested: true, siblings, folders: ["src"] }).error).toBeNull();
    expect(checkName("README.md/x", t, { nested: true, siblings, folders: ["src"] }).error).toBe(
      "projectTree.name.exists:README.md",
    );
  });

  it("keeps the Windows rules behind the platform switch; Linux refuses only NUL and '/'", () => {
    for (const name of ["a<b", "con", "LPT1.txt", "a:b", "a\\b"]) {
      expect(checkName(name, t, { nested: false, siblings: [], platform: "windows" }).error).toBe(
        `projectTree.name.notValidFile:${name}`,
      );
      expect(checkName(name, t, { nested: false, siblings: [] }).error).toBeNull();
    }
  });

  it("takes the platform from the user agent", () => {
    expect(namePlatform("Mozilla/5.0 (Windows NT 10.0; Win64; x64)")).toBe("windows");
    expect(namePlatform("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)")).toBe("macos");
    expect(namePlatform("Mozilla/5.0 (X11; Linux x86_64)")).toBe("linux");
  });

  it("excludes the current name from the sibling check, without case on Windows", () => {
    const opts = { nested: false, siblings: ["Readme.md"], current: "Readme.md", platform: "windows" as const };
    expect(checkName("readme.md", t, opts).error).toBeNull();
    expect(checkName("readme.md", t, { ...opts, current: undefined }).error).toBe("projectTree.name.exists:readme.md");
  });

  it("warns about leading or trailing blanks", () => {
    expect(checkName(" a.ts", t, { nested: true, siblings: [] })).toEqual({
      error: null,
      warning: "projectTree.name.spaces",
    });
  });
});

describe("hidden names and order", () => {
  it("matches whole names, * and ?; blank patterns and patterns with / are ignored", () => {
    const hidden = hiddenMatcher([...DEFAULT_HIDDEN, "", "a/b", "?.log"]);
    expect(["x.pyc", ".git", "__pycache__", "backup~", "a.log"].every(hidden)).toBe(true);
    expect(["x.py", ".github", "ab.log", "a/b"].some(hidden)).toBe(false);
  });

  it("keeps the back end's order for folders first by name, else sorts", () => {
    const list = [
      entry("/r/b", true),
      entry("/r/z.ts", false, { modifiedMs: 1 }),
      entry("/r/a.md", false, { modifiedMs: 5 }),
    ];
    const names = (o: Partial<typeof DEFAULT_OPTIONS>) =>
      visibleEntries(list, { ...DEFAULT_OPTIONS, ...o }, () => false).map((e) => e.name);
    expect(names({})).toEqual(["b", "z.ts", "a.md"]);
    expect(names({ foldersFirst: false })).toEqual(["a.md", "b", "z.ts"]);
    expect(names({ sortBy: "type" })).toEqual(["b", "a.md", "z.ts"]);
    expect(names({ sortBy: "modified" })).toEqual(["b", "a.md", "z.ts"]);
    expect(readOptions({ sortBy: "size", compact: "yes", showHidden: true })).toMatchObject({
      sortBy: "name",
      compact: true,
      showHidden: true,
    });
  });

  it("hides excluded entries only without showExcluded", () => {
    const list = [entry("/r/out", true, { ignored: true }), entry("/r/a.ts")];
    expect(visibleEntries(list, { ...DEFAULT_OPTIONS, showExcluded: false }, () => false).map((e) => e.name)).toEqual([
      "a.ts",
    ]);
  });
});

describe("rows", () => {
  const listings = new Map<string, Entry[]>([
    ["/r", [entry("/r/src", true), entry("/r/notes.txt")]],
    ["/r/src", [entry("/r/src/main", true)]],
    ["/r/src/main", [entry("/r/src/main/a.ts")]],
  ]);
  const roots = [{ path: "/r", label: "r" }];

  it("compacts a chain of single folders and expands it as one", () => {
    const rows = buildRows({
      roots,
      listings,
      expanded: new Set(["/r", "/r/src", "/r/src/main"]),
      options: DEFAULT_OPTIONS,
      hidden: () => false,
    });
    expect(rows.map((r) => [r.node.label, r.level])).toEqual([
      ["r", 0],
      ["src/main", 1],
      ["a.ts", 2],
      ["notes.txt", 1],
    ]);
    expect(rows[1].node.chain).toEqual(["/r/src", "/r/src/main"]);
  });

  it("shows a byte of a name that is not UTF-8 as \\xHH and keeps the name as it came", () => {
    // The back end sends the bytes 0xff 0xfe as U+10FEFF U+10FEFE.
    const odd = "/r/\u{10feff}\u{10fefe}-bad.txt";
    const rows = buildRows({
      roots,
      listings: new Map([["/r", [entry(odd)]]]),
      expanded: new Set(["/r"]),
      options: DEFAULT_OPTIONS,
      hidden: () => false,
    });
    expect(rows[1].node.label).toBe("\\xff\\xfe-bad.txt");
    expect(rows[1].node.path).toBe(odd);
  });

  it("puts the placeholder of an inline creation first, and shows a root once", () => {
    const rows = buildRows({
      roots: [...roots, ...roots],
      listings,
      expanded: new Set(["/r"]),
      options: { ...DEFAULT_OPTIONS, compact: false },
      hidden: () => false,
      placeholderIn: "/r",
    });
    expect(rows.map((r) => r.node.key)).toEqual(["/r", "\0new:/r", "/r/src", "/r/notes.txt"]);
  });

  it("places a file outside every root under a root made of its folder", () => {
    const tree = fileListTree(roots, ["/r/src/main/a.ts", "/elsewhere/x/b.ts"]);
    expect(tree.roots.map((r) => r.path)).toEqual(["/r", "/elsewhere/x"]);
    expect(tree.listings.get("/r")?.map((e) => e.path)).toEqual(["/r/src"]);
    expect(tree.listings.get("/elsewhere/x")?.map((e) => e.name)).toEqual(["b.ts"]);
  });

  it("keeps an unchanged listing and the identity of unchanged entries", () => {
    const old = [entry("/r/a"), entry("/r/b")];
    expect(mergeListing(old, [entry("/r/a"), entry("/r/b")])).toBe(old);
    const next = mergeListing(old, [entry("/r/a"), entry("/r/b", false, { state: "modified" })]);
    expect(next).not.toBe(old);
    expect(next[0]).toBe(old[0]);
  });
});

describe("refresh and the stored part", () => {
  it("drops the listings at and below a removed folder and reloads its parent", () => {
    const plan = planRefresh(["/r", "/r/lib", "/r/lib/deep", "/r/src"], {
      created: ["/r/src/new.ts"],
      modified: [],
      removed: ["/r/lib"],
    });
    expect([...plan.drop].sort()).toEqual(["/r/lib", "/r/lib/deep"]);
    expect([...plan.reload].sort()).toEqual(["/r", "/r/src"]);
  });

  it("reloads a listed folder that was created again instead of dropping it", () => {
    const plan = planRefresh(["/r", "/r/lib"], { created: ["/r/lib"], modified: [], removed: ["/r/lib"] });
    expect([...plan.drop]).toEqual([]);
    expect([...plan.reload].sort()).toEqual(["/r", "/r/lib"]);
  });

  it("stores expanded folders per root relative to it, capped, and restores them", () => {
    const roots = [
      { path: "/r", label: "r" },
      { path: "/s", label: "s" },
    ];
    const many = Array.from({ length: EXPANDED_CAP + 5 }, (_, i) => `/r/d${i}`);
    const stored = storedExpanded(roots, ["/r", ...many, "/outside"]);
    expect(stored["/r"].length).toBe(EXPANDED_CAP);
    expect(stored["/r"][0]).toBe("");
    const back = restoredExpanded(roots, { "/r": ["", "d1", "../x"] });
    expect([...back].sort()).toEqual(["/r", "/r/d1", "/s"]);
  });

  it("labels twin roots with their repository's parent", () => {
    expect(
      threadRoots([
        { worktree: "/w/1", repo: "/a/app" },
        { worktree: "/w/2", repo: "/b/app" },
        { worktree: "/w/3", repo: "/c/lib" },
      ]).map((r) => r.label),
    ).toEqual(["a/app", "b/app", "lib"]);
  });

  it("ranks a contiguous match over word starts over a subsequence", () => {
    expect(matchRank("ProjectTree.tsx", "tree")).toBe(3);
    expect(matchRank("ProjectTree.tsx", "pt")).toBe(2);
    expect(matchRank("ProjectTree.tsx", "pjx")).toBe(1);
    expect(matchRank("ProjectTree.tsx", "zz")).toBe(0);
  });
});

describe("reference edits of several moved items", () => {
  const at = (line: number, from: number, to: number, newText: string) => ({
    range: { start: { line, character: from }, end: { line, character: to } },
    newText,
  });
  it("merges them per file and drops an edit overlapping one kept already", () => {
    const merged = mergeEdits([
      { files: [{ path: "/r/main.cpp", edits: [at(0, 10, 17, "inc/a.h")] }] },
      {
        files: [
          { path: "/r/main.cpp", edits: [at(0, 12, 20, "x"), at(1, 10, 17, "inc/b.h")] },
          { path: "/r/other.cpp", edits: [at(0, 0, 1, "y")] },
        ],
      },
    ]);
    expect(merged.files.map((f) => [f.path, f.edits.map((e) => e.newText)])).toEqual([
      ["/r/main.cpp", ["inc/a.h", "inc/b.h"]],
      ["/r/other.cpp", ["y"]],
    ]);
  });
});

describe("members", () => {
  it("lists a file's outline under it, numbering names given twice", () => {
    const sym = (name: string, line: number, children: [] = []) => ({
      name,
      kind: "function",
      selectionRange: { start: { line, col: 4 } },
      children,
    });
    const rows = buildRows({
      roots: [{ path: "/r", label: "r" }],
      listings: new Map([["/r", [entry("/r/a.cpp")]]]),
      expanded: new Set(["/r", "/r/a.cpp"]),
      options: { ...DEFAULT_OPTIONS, showMembers: true },
      hidden: () => false,
      outlines: new Map([["/r/a.cpp", [sym("f", 1), sym("f", 5), sym("g", 9)]]]),
    });
    expect(rows.map((r) => [r.node.key, r.level, r.expandable])).toEqual([
      ["/r", 0, true],
      ["/r/a.cpp", 1, true],
      ["\0sym:/r/a.cpp\0function:f", 2, false],
      ["\0sym:/r/a.cpp\0function:f#2", 2, false],
      ["\0sym:/r/a.cpp\0function:g", 2, false],
    ]);
    expect(rows[3].node.member).toEqual({ line: 5, col: 4 });
  });
});
