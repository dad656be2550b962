import { describe, expect, it } from "vitest";
import type { FileStatus, StatusRecord } from "../state";
import { ignoreCandidates, recordsUnder, rollbackCandidates, rollbackPlan } from "./actions";
import {
  correctedFiles,
  initialChangelists,
  listOf,
  membership,
  nameProblem,
  newListId,
  relativeTo,
  withMovedFiles,
  withNewList,
  withoutList,
  type ChangelistState,
} from "./changelists";
import { allNodes, buildTree, visibleRows, type TreeNode } from "./tree";
import { defaultInclusion } from "../inclusion";

function rec(
  root: string,
  rel: string,
  staged: FileStatus | null,
  unstaged: FileStatus | null,
  renamedFrom: string | null = null,
): StatusRecord {
  return { path: `${root}/${rel}`, relPath: rel, staged, unstaged, renamedFrom };
}
const R = "/w/app";
const labels = (nodes: readonly TreeNode[]) => nodes.map((n) => (n.kind === "group" ? n.id : n.label));

describe("the changes tree", () => {
  const status = [
    rec(R, "src/b.ts", null, "modified"),
    rec(R, "src/deep/only/x.ts", null, "modified"),
    rec(R, "a.txt", "modified", null),
    rec(R, "new.txt", "renamed", null, "old.txt"),
    rec(R, "conf.txt", "conflicted", "conflicted"),
    rec(R, "tmp/u1", null, "untracked"),
    rec(R, "ign.log", null, "ignored"),
    rec(R, "ghost.txt", "added", "deleted"),
  ];
  const lists = initialChangelists();

  it("puts conflicts first, then the changelist, then unversioned files, leaving out ignored ones", () => {
    const tree = buildTree(status, { groupByDir: false, roots: [R], changelists: lists });
    expect(labels(tree)).toEqual(["group:conflicts", "list:default", "group:unversioned"]);
    expect(tree[1].defaultName).toBe(true);
    // Flat: by file name, with the directory as detail; the added-then-deleted file is listed.
    expect(labels(tree[1].children)).toEqual(["a.txt", "b.ts", "ghost.txt", "new.txt", "x.ts"]);
    expect(tree[1].children[1].dir).toBe("src");
    expect(tree[1].children[3].from).toBe("old.txt");
    expect(allNodes(tree).some((n) => n.label === "ign.log")).toBe(false);
  });

  it("nests directories, merging a chain of single subdirectories, directories before files", () => {
    const tree = buildTree(status, { groupByDir: true, roots: [R], changelists: lists });
    const changes = tree[1];
    expect(labels(changes.children)).toEqual(["src", "a.txt", "ghost.txt", "new.txt"]);
    const src = changes.children[0];
    expect(labels(src.children)).toEqual(["deep/only", "b.ts"]);
    expect(src.children[0].path).toBe(`${R}/src/deep/only`);
    expect(src.files).toHaveLength(2);
  });

  it("splits groups by repository when the scope has several", () => {
    const other = "/w/lib";
    const tree = buildTree([rec(R, "a", null, "modified"), rec(other, "b", null, "modified")], {
      groupByDir: false,
      roots: [R, other],
      changelists: lists,
    });
    expect(tree[0].children.map((n) => [n.kind, n.label])).toEqual([
      ["repo", "app"],
      ["repo", "lib"],
    ]);
  });

  it("leaves out an empty list while it is the only one, shows every list when there are more", () => {
    expect(buildTree([], { groupByDir: false, roots: [R], changelists: lists })).toEqual([]);
    const two = withNewList(lists, { id: "cl-x", name: "Feature", comment: "first line\nmore" }, false, []);
    const tree = buildTree([rec(R, "a", null, "modified")], { groupByDir: false, roots: [R], changelists: two });
    expect(labels(tree)).toEqual(["list:default", "list:cl-x"]);
    expect(tree[1].detail).toBe("first line");
  });

  it("starts with the unversioned group collapsed", () => {
    const tree = buildTree(status, { groupByDir: false, roots: [R], changelists: lists });
    const collapsed = new Set(["group:unversioned"]);
    const rows = visibleRows(tree, (n) => !collapsed.has(n.id));
    expect(rows.some((r) => r.node.label === "u1")).toBe(false);
    expect(rows.find((r) => r.node.label === "a.txt")?.level).toBe(2);
  });
});

describe("changelists", () => {
  const a = rec(R, "a.txt", null, "modified");
  const b = rec(R, "sub/b.txt", null, "modified");

  it("gives a newly changed file the active list and drops files no longer changed", () => {
    const start: ChangelistState = { ...initialChangelists(), files: { "gone.txt": "default" } };
    const fixed = correctedFiles(start, [a, b, rec(R, "u", null, "untracked")], R);
    expect(fixed.files).toEqual({ "a.txt": "default", "sub/b.txt": "default" });
    expect(correctedFiles(fixed, [a, b], R)).toBe(fixed);
  });

  it("with two lists, lands a new file in the active list and includes it only when that list is committed", () => {
    let state = withNewList(initialChangelists(), { id: "cl-1", name: "Other", comment: "" }, false, []);
    state = correctedFiles(withMovedFiles(state, ["a.txt"], "cl-1"), [a, b], R);
    expect(listOf(state, "sub/b.txt")).toBe("default");
    expect(defaultInclusion(a, membership(state, R))).toBe("none");
    expect(defaultInclusion(b, membership(state, R))).toBe("all");
  });

  it("moves the files of a deleted list to the active list, and never deletes the active one", () => {
    let state = withNewList(initialChangelists(), { id: "cl-1", name: "Three", comment: "" }, false, ["x", "y", "z"]);
    expect(withoutList(state, "default")).toBe(state);
    state = withoutList(state, "cl-1");
    expect(state.lists.map((l) => l.id)).toEqual(["default"]);
    expect(state.files).toEqual({ x: "default", y: "default", z: "default" });
  });

  it("refuses empty and duplicate names, ignoring case", () => {
    const lists = initialChangelists().lists;
    expect(nameProblem(lists, "  ")).toBe("empty");
    expect(nameProblem(lists, "changes")).toBe("exists");
    expect(nameProblem(lists, "Changes", "default")).toBeNull();
    expect(nameProblem(lists, "Feature")).toBeNull();
  });

  it("makes ids of the time and five base-36 characters, unique among the lists", () => {
    const seq = [0, 0, 0, 0, 0, 0.5, 0.5, 0.5, 0.5, 0.5];
    let i = 0;
    const taken = [{ id: `cl-${(1000).toString(36)}-00000`, name: "x", comment: "" }];
    expect(newListId(taken, 1000, () => seq[i++])).toBe(`cl-${(1000).toString(36)}-iiiii`);
  });

  it("keys files relative to the first root", () => {
    expect(relativeTo("/w/app", "/w/app/x/y")).toBe("x/y");
    expect(relativeTo("/w/app/", "/w/lib/z")).toBe("../lib/z");
  });
});

describe("rollback, add and ignore", () => {
  const mod = rec(R, "m.txt", null, "modified");
  const added = rec(R, "add.txt", "added", null);
  const renamed = rec(R, "new.txt", "renamed", null, "old.txt");
  const untracked = rec(R, "tmp/u", null, "untracked");
  const nested = rec(R, "inner", null, "modified");

  it("rolls back the changes and conflicts, leaving out a nested repository's root", () => {
    const all = rollbackCandidates([mod, added, untracked, nested], [R, `${R}/inner`], null);
    expect(all.map((r) => r.relPath)).toEqual(["m.txt", "add.txt"]);
    expect(rollbackCandidates([mod, added], [R], [mod.path]).map((r) => r.relPath)).toEqual(["m.txt"]);
  });

  it("unstages and discards both sides of a staged rename", () => {
    expect(rollbackPlan([renamed], false)).toEqual({
      unstage: [renamed.path, `${R}/old.txt`],
      discard: [renamed.path, `${R}/old.txt`],
    });
  });

  it("keeps the local copy of a staged addition unless asked to delete it", () => {
    expect(rollbackPlan([added, mod], false)).toEqual({ unstage: [added.path], discard: [mod.path] });
    expect(rollbackPlan([added], true).discard).toEqual([added.path]);
  });

  it("takes the records under a selected folder", () => {
    const inDir = rec(R, "d/x", null, "modified");
    expect(recordsUnder([inDir, mod], [`${R}/d`])).toEqual([inDir]);
    expect(recordsUnder([inDir, mod], [`${R}/d/`])).toEqual([inDir]);
  });

  it("ignores an untracked folder as a whole, otherwise its untracked files", () => {
    const u2 = rec(R, "tmp/v", null, "untracked");
    expect(ignoreCandidates([{ path: `${R}/tmp`, files: [untracked, u2], folder: true }])).toEqual([`${R}/tmp`]);
    expect(ignoreCandidates([{ path: R, files: [untracked, mod], folder: true }])).toEqual([untracked.path]);
    expect(ignoreCandidates([{ path: mod.path, files: [mod], folder: false }])).toEqual([]);
  });
});
