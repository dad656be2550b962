import { describe, expect, test } from "vitest";
import { initialChangelists, withNewList } from "../changes/changelists";
import type { StatusRecord } from "../state";
import {
  diffReadable,
  mergeCount,
  patchNameBase,
  resultNotice,
  shelfDefaultName,
  shelveCandidates,
  stashDisplay,
  stashTooltip,
  suggestedPatchName,
  unstashRequest,
} from "./model";
import type { PreviewFile } from "./api";

describe("a shelf's diff", () => {
  test("is read only in one of the window's repositories", () => {
    expect(diffReadable({ repo: "/a" }, ["/a", "/b"])).toBe(true);
    expect(diffReadable({ repo: "/c" }, ["/a", "/b"])).toBe(false);
    expect(diffReadable({ repo: null }, ["/a"])).toBe(true);
  });
});

describe("how a stash is shown", () => {
  test.each([
    ["WIP on main: 1a2b3c4 Fix the parser", "1a2b3c4 Fix the parser", "main"],
    ["On feature/x: try another layout", "try another layout", "feature/x"],
    ["On main:", "On main:", "main"],
    ["a message of my own", "a message of my own", null],
    ["WIP on (no branch): 1a2b3c4 detached", "WIP on (no branch): 1a2b3c4 detached", null],
  ])("%s", (message, shown, branch) => {
    expect(stashDisplay(message)).toEqual({ text: shown, branch });
  });

  test("the tooltip is the reference and the message, after the repository when there are several", () => {
    expect(stashTooltip(2, "WIP on main: x", null)).toBe("stash@{2}: WIP on main: x");
    expect(stashTooltip(0, "On dev: y", "/w/shop/app")).toBe("app · stash@{0}: On dev: y");
  });
});

describe("the suggested patch name", () => {
  test.each([
    ["Fix: the parser, again!", "Fix_the_parser_again.patch"],
    ["Fix: the parser!", "Fix_the_parser.patch"],
    ["  release-1.2_final  ", "release-1.2_final.patch"],
    ["Añade café", "Añade_café.patch"],
    ["!!!", "changes.patch"],
    ["", "changes.patch"],
    ["x".repeat(70), `${"x".repeat(60)}.patch`],
  ])("%j → %s", (base, name) => {
    expect(suggestedPatchName(base)).toBe(name);
  });

  test("takes the single commit's summary, the commit count, the shelf or the changelist", () => {
    expect(patchNameBase({ from: "commits", summaries: ["Fix the parser"] })).toBe("Fix the parser");
    expect(suggestedPatchName(patchNameBase({ from: "commits", summaries: ["a", "b", "c"] }))).toBe("3_commits.patch");
    expect(patchNameBase({ from: "shelf", name: "Half done" })).toBe("Half done");
    expect(patchNameBase({ from: "changes", changelist: "Changes" })).toBe("Changes");
  });
});

describe("unstashing", () => {
  test("a new branch sends pop and reinstate whatever the boxes say", () => {
    expect(unstashRequest(false, false, "rescue")).toEqual({ pop: true, reinstateIndex: true, branch: "rescue" });
    expect(unstashRequest(false, true, "  rescue ")).toEqual({ pop: true, reinstateIndex: true, branch: "rescue" });
  });

  test("without a branch the boxes decide and no branch is sent", () => {
    expect(unstashRequest(true, false, "  ")).toEqual({ pop: true, reinstateIndex: false });
    expect(unstashRequest(false, true, "")).toEqual({ pop: false, reinstateIndex: true });
  });
});

const preview = (path: string, applies: boolean): PreviewFile => ({
  path,
  oldPath: null,
  kind: "modified",
  added: 1,
  removed: 0,
  binary: false,
  applies,
});

describe("applying a patch", () => {
  test("no merge hint when every file applies", () => {
    expect(mergeCount([preview("a", true), preview("b", true)])).toBe(0);
    expect(mergeCount([preview("a", true), preview("b", false)])).toBe(1);
  });

  test("the result notice counts changed files, or warns with the first three conflicts", () => {
    expect(resultNotice("Patch applied", { applied: ["a"], conflicts: [] })).toEqual({
      level: "info",
      title: "Patch applied: 1 file changed",
    });
    expect(resultNotice("Unshelved “x”", { applied: ["a", "b"], conflicts: [] })).toEqual({
      level: "info",
      title: "Unshelved “x”: 2 files changed",
    });
    expect(resultNotice("Patch applied", { applied: [], conflicts: ["a", "b", "c", "d"] })).toEqual({
      level: "warning",
      title: "Patch applied: 4 files with conflicts",
      body: "a, b, c, …",
    });
    expect(resultNotice("Patch applied", { applied: ["a"], conflicts: [] }, ["m"])).toEqual({
      level: "warning",
      title: "Patch applied: 1 file with conflicts",
      body: "m",
    });
  });
});

const ROOT = "/w/app";
const rec = (rel: string, staged: StatusRecord["staged"], unstaged: StatusRecord["unstaged"]): StatusRecord => ({
  path: `${ROOT}/${rel}`,
  relPath: rel,
  staged,
  unstaged,
  renamedFrom: null,
});

describe("what is shelved", () => {
  const status = [
    rec("src/a.ts", null, "modified"),
    rec("src/b.ts", "added", null),
    rec("notes.txt", null, "untracked"),
    rec("c.ts", null, "modified"),
  ];
  const lists = withNewList(initialChangelists(), { id: "later", name: "Later", comment: "" }, false, ["c.ts"]);

  test("without paths, the changes of the active changelist", () => {
    expect(shelveCandidates(status, undefined, lists, ROOT).map((r) => r.relPath)).toEqual(["src/a.ts", "src/b.ts"]);
  });

  test("given paths take the changed and unversioned files under them", () => {
    expect(shelveCandidates(status, [`${ROOT}/src`, `${ROOT}/notes.txt`], lists, ROOT).map((r) => r.relPath)).toEqual([
      "src/a.ts",
      "src/b.ts",
      "notes.txt",
    ]);
  });

  test("the default name is the active changelist's when there are several", () => {
    expect(shelfDefaultName(initialChangelists())).toBe("Uncommitted changes");
    expect(shelfDefaultName(lists)).toBe("Changes");
  });
});
