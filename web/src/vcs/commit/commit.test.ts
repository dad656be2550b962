import { describe, expect, it } from "vitest";
import { commitPlan } from "../inclusion";
import type { FileStatus, Inclusion, StatusRecord } from "../state";
import { amendOff, amendOn, canCommit, commitRepositories, keptHunks, partialOf, successText } from "./commit";
import { hunkIncluded, toggleHunk, withHunkToggled } from "./hunkInclusion";
import { hunkKeys, type LineHunk } from "./hunkKeys";
import { initialCommitState } from "../state";
import { normalizeLineEndings } from "../diff/hunks";

const ROOT = "/repo/";
function rec(rel: string, staged: FileStatus | null, unstaged: FileStatus | null): StatusRecord {
  return { path: ROOT + rel, relPath: rel, staged, unstaged, renamedFrom: null };
}

// A file with three changed lines far apart: three hunks, as the back end answers them.
const NEW_TEXT = "A\n2\n3\n4\nB\n6\n7\n8\nC\n";
const HUNKS: LineHunk[] = [0, 4, 8].map((n, i) => ({
  kind: "modified",
  start: n,
  lines: 1,
  oldStart: n,
  oldLines: 1,
  oldText: `${["a", "b", "c"][i]}\n`,
}));
const KEYS = hunkKeys(HUNKS, NEW_TEXT);

describe("the inclusion feeding a commit", () => {
  const status = [
    rec("all.txt", null, "modified"),
    rec("none.txt", "modified", null),
    rec("staged.txt", "modified", "modified"),
    rec("hunks.txt", null, "modified"),
  ];
  const checks: Record<string, Inclusion> = { [`${ROOT}none.txt`]: "none", [`${ROOT}hunks.txt`]: "hunks" };

  it("stages what is wholly included, unstages what is left out, keeps the staged part", () => {
    const plan = commitPlan(status, checks);
    expect(plan.stage).toEqual([`${ROOT}all.txt`]);
    expect(plan.unstage).toEqual([`${ROOT}none.txt`]);
    expect(plan.files).toEqual([`${ROOT}all.txt`, `${ROOT}staged.txt`]);
    expect(plan.partial).toEqual([`${ROOT}hunks.txt`]);
    expect(plan.count).toBe(3);
  });

  it("commits a file with one of three hunks excluded with the other two", () => {
    const excluded = { [`${ROOT}hunks.txt`]: [KEYS[1]] };
    expect(partialOf(`${ROOT}hunks.txt`, HUNKS, NEW_TEXT, excluded)).toEqual({
      path: `${ROOT}hunks.txt`,
      hunks: [
        { start: 0, lines: 1, oldStart: 0, oldLines: 1 },
        { start: 8, lines: 1, oldStart: 8, oldLines: 1 },
      ],
    });
  });

  it("stages a hunks file whole when none of its hunks is excluded", () => {
    expect(partialOf(`${ROOT}hunks.txt`, HUNKS, NEW_TEXT, {})).toBeNull();
    // Exclusions of hunks that are gone do not count.
    expect(partialOf(`${ROOT}hunks.txt`, HUNKS, NEW_TEXT, { [`${ROOT}hunks.txt`]: ["gone:1:0"] })).toBeNull();
  });

  it("accepts exclusions stored under the path with a trailing slash", () => {
    const excluded = { [`${ROOT}hunks.txt/`]: [KEYS[0]] };
    expect(partialOf(`${ROOT}hunks.txt`, HUNKS, NEW_TEXT, excluded)?.hunks.map((h) => h.start)).toEqual([4, 8]);
  });

  it("keeps a hunk excluded in the diff of a CRLF file out of the commit", () => {
    // The diff tab shows the text with "\n" ends; the commit reads the file as it is on disk. The
    // back end answers the same hunks for both, its old texts with "\n" ends.
    const onDisk = NEW_TEXT.replace(/\n/g, "\r\n");
    const shown = normalizeLineEndings(onDisk);
    const path = `${ROOT}crlf.txt`;
    const tabKeys = hunkKeys(HUNKS, shown);
    const s = withHunkToggled(initialCommitState(), path, "all", tabKeys, tabKeys[1]);
    expect(s.checks[path]).toBe("hunks");
    expect(partialOf(path, HUNKS, onDisk, s.excludedHunks)?.hunks.map((h) => h.start)).toEqual([0, 8]);
  });

  it("keeps no hunk when all are excluded", () => {
    expect(keptHunks(HUNKS, KEYS, KEYS)).toEqual([]);
  });

  it("commits nothing when nothing is included, unless amending or merging", () => {
    const none = commitPlan([rec("x", null, "modified")], { [`${ROOT}x`]: "none" });
    expect(none.count).toBe(0);
    expect(canCommit(none, false, false, false)).toBe(false);
    expect(canCommit(none, true, false, false)).toBe(true);
    expect(canCommit(none, false, true, false)).toBe(true);
    expect(canCommit(commitPlan([rec("x", null, "modified")], {}), false, false, true)).toBe(false);
  });
});

describe("the hunk boxes", () => {
  it("flip one hunk at a time through hunks, all and none", () => {
    let state = toggleHunk("all", [], KEYS, KEYS[1]);
    expect(state).toEqual({ inclusion: "hunks", excluded: [KEYS[1]] });
    expect(hunkIncluded(state.inclusion, state.excluded, KEYS, KEYS[1])).toBe(false);
    expect(hunkIncluded(state.inclusion, state.excluded, KEYS, KEYS[0])).toBe(true);
    state = toggleHunk(state.inclusion, state.excluded, KEYS, KEYS[1]);
    expect(state).toEqual({ inclusion: "all", excluded: [] });
    // From none every hunk is excluded: ticking one includes just it.
    expect(toggleHunk("none", [], KEYS, KEYS[2])).toEqual({ inclusion: "hunks", excluded: [KEYS[0], KEYS[1]] });
    expect(toggleHunk("hunks", [KEYS[0], KEYS[1]], KEYS, KEYS[2])).toEqual({ inclusion: "none", excluded: [] });
    // A staged file starts with nothing excluded.
    expect(toggleHunk("staged", ["stale"], KEYS, KEYS[0])).toEqual({ inclusion: "hunks", excluded: [KEYS[0]] });
  });

  it("write the commit state", () => {
    const path = `${ROOT}hunks.txt`;
    let s = withHunkToggled(initialCommitState(), path, "all", KEYS, KEYS[2]);
    expect(s.checks[path]).toBe("hunks");
    expect(s.excludedHunks[path]).toEqual([KEYS[2]]);
    s = withHunkToggled(s, path, "hunks", KEYS, KEYS[2]);
    expect(s.checks[path]).toBe("all");
    expect(s.excludedHunks[path]).toBeUndefined();
  });
});

describe("amend", () => {
  it("puts HEAD's message in the box and gives the typed one back", () => {
    const on = amendOn("typed message", "HEAD message\n\n");
    expect(on.message).toBe("HEAD message");
    expect(on.toHistory).toBe("typed message");
    expect(amendOff(on.message, on.memory)).toBe("typed message");
    // An edited box stays as it is.
    expect(amendOff("HEAD message, edited", on.memory)).toBe("HEAD message, edited");
  });

  it("changes nothing when the box already holds HEAD's message", () => {
    const on = amendOn("same", "same\n");
    expect(on).toEqual({ message: "same", memory: null, toHistory: null });
    expect(amendOn("", "HEAD").toHistory).toBeNull();
  });
});

describe("where and what is committed", () => {
  it("commits in the files' repositories, the current one last", () => {
    const roots = ["/w/a", "/w/a/nested", "/w/b"];
    expect(commitRepositories(["/w/a/x", "/w/b/y", "/w/a/nested/z"], roots, "/w/a")).toEqual([
      "/w/b",
      "/w/a/nested",
      "/w/a",
    ]);
    expect(commitRepositories([], roots, "/w/b")).toEqual(["/w/b"]);
  });

  it("says how many files went where, with the message's first line", () => {
    expect(successText(1, 1, "\n  Fix it \nbody", false)).toBe("1 file committed: Fix it");
    expect(successText(3, 2, "Both", false)).toBe("3 files committed in 2 repositories: Both");
    expect(successText(2, 1, "", true)).toBe("2 files amended");
  });
});
