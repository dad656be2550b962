import { describe, expect, it } from "vitest";
import {
  boxState,
  commitPlan,
  defaultInclusion,
  inclusionOf,
  isPartiallyStaged,
  pruneInclusion,
  renameOrigin,
  toggleFiles,
  type InclusionChoice,
  type ListMembership,
} from "./inclusion";
import type { FileStatus, Inclusion, StatusRecord } from "./state";

const ROOT = "/repo/";
function rec(
  rel: string,
  staged: FileStatus | null,
  unstaged: FileStatus | null,
  renamedFrom: string | null = null,
): StatusRecord {
  return { path: ROOT + rel, relPath: rel, staged, unstaged, renamedFrom };
}

describe("default inclusion", () => {
  it.each([
    ["modified in the tree", rec("a", null, "modified"), "all"],
    ["staged only", rec("a", "modified", null), "all"],
    ["partially staged", rec("a", "modified", "modified"), "staged"],
    ["added then deleted", rec("a", "added", "deleted"), "staged"],
    ["untracked", rec("a", null, "untracked"), "none"],
    ["conflicted", rec("a", "conflicted", "conflicted"), "none"],
    ["ignored", rec("a", null, "ignored"), "none"],
    ["renamed", rec("b", "renamed", null, "a"), "all"],
  ] as const)("%s", (_name, r, want) => {
    expect(defaultInclusion(r)).toBe(want);
  });

  it("with two changelists leaves out the files of the inactive list", () => {
    const inOther = rec("other.txt", null, "modified");
    const inActive = rec("active.txt", null, "modified");
    const lists: ListMembership = { listCount: 2, inActiveList: (r) => r.path !== inOther.path };
    expect(defaultInclusion(inOther, lists)).toBe("none");
    expect(defaultInclusion(inActive, lists)).toBe("all");
    // An explicit choice wins over the default.
    expect(inclusionOf(inOther, { [inOther.path]: "all" }, lists)).toBe("all");
  });

  it("calls a file partially staged only when both sides are plain changes", () => {
    expect(isPartiallyStaged(rec("a", "modified", "modified"))).toBe(true);
    expect(isPartiallyStaged(rec("a", "conflicted", "modified"))).toBe(false);
    expect(isPartiallyStaged(rec("a", "modified", null))).toBe(false);
  });
});

describe("include boxes", () => {
  it.each<[Inclusion[], string]>([
    [["all", "all"], "checked"],
    [["none", "none"], "unchecked"],
    [["all", "none"], "mixed"],
    [["staged"], "mixed"],
    [["hunks", "none"], "mixed"],
    [[], "unchecked"],
  ])("%j is %s", (incl, want) => {
    expect(boxState(incl)).toBe(want);
  });

  it("flips one file between none and all, any partial state becoming none", () => {
    const a = rec("a", "modified", "modified");
    let choice: InclusionChoice = { checks: {}, excludedHunks: { [a.path]: ["k1"] } };
    choice = toggleFiles(choice, [a]); // staged (default) -> none
    expect(choice.checks).toEqual({ [a.path]: "none" });
    expect(choice.excludedHunks).toEqual({});
    choice = toggleFiles(choice, [a]);
    expect(choice.checks[a.path]).toBe("all");
  });

  it("makes several files all included unless all were, then none", () => {
    const a = rec("a", null, "modified");
    const b = rec("b", null, "untracked");
    let choice = toggleFiles({ checks: {}, excludedHunks: {} }, [a, b]);
    expect(choice.checks).toEqual({ [a.path]: "all", [b.path]: "all" });
    choice = toggleFiles(choice, [a, b]);
    expect(choice.checks).toEqual({ [a.path]: "none", [b.path]: "none" });
  });

  it("drops the entries of files that left the status", () => {
    const a = rec("a", null, "modified");
    const choice = {
      checks: { [a.path]: "none" as Inclusion, "/repo/gone": "all" as Inclusion },
      excludedHunks: { "/repo/gone": ["x"] },
    };
    expect(pruneInclusion(choice, [a])).toEqual({ checks: { [a.path]: "none" }, excludedHunks: {} });
    const same = { checks: { [a.path]: "all" as Inclusion }, excludedHunks: {} };
    expect(pruneInclusion(same, [a])).toBe(same);
  });
});

describe("what a commit does with the inclusion", () => {
  const modified = rec("m.txt", null, "modified");
  const stagedOnly = rec("s.txt", "modified", null);
  const partial = rec("p.txt", "modified", "modified");
  const renamed = rec("new.txt", "renamed", null, "old.txt");
  const untracked = rec("u.txt", null, "untracked");
  const conflict = rec("c.txt", "conflicted", "conflicted");
  const all = [modified, stagedOnly, partial, renamed, untracked, conflict];

  it("takes the defaults", () => {
    expect(commitPlan(all, {})).toEqual({
      stage: [modified.path],
      unstage: [],
      files: [modified.path, stagedOnly.path, partial.path, renamed.path, "/repo/old.txt"],
      partial: [],
      conflicted: [],
      count: 4,
    });
  });

  it("includes nothing when everything is none, unstaging what was staged", () => {
    const none = Object.fromEntries(all.map((r) => [r.path, "none" as Inclusion]));
    const plan = commitPlan(all, none);
    expect(plan.count).toBe(0);
    expect(plan.files).toEqual([]);
    expect(plan.unstage).toEqual([stagedOnly.path, partial.path, renamed.path, "/repo/old.txt"]);
  });

  it("stages whole files chosen as all, untracked ones too", () => {
    const plan = commitPlan(all, { [partial.path]: "all", [untracked.path]: "all" });
    expect(plan.stage).toEqual([modified.path, partial.path, untracked.path]);
    expect(plan.files).toContain(untracked.path);
  });

  it("leaves out a file included as staged that has nothing staged", () => {
    const plan = commitPlan([modified, stagedOnly], { [modified.path]: "staged", [stagedOnly.path]: "staged" });
    expect(plan).toMatchObject({ stage: [], files: [stagedOnly.path], count: 1 });
  });

  it("sends a file with excluded hunks as partial", () => {
    const plan = commitPlan([modified], { [modified.path]: "hunks" });
    expect(plan).toMatchObject({ stage: [], files: [], partial: [modified.path], count: 1 });
  });

  it("reports an included conflicted file", () => {
    expect(commitPlan([conflict], { [conflict.path]: "all" }).conflicted).toEqual([conflict.path]);
  });

  it("commits a file staged as added then deleted as it is staged", () => {
    const ghost = rec("ghost.txt", "added", "deleted");
    expect(commitPlan([ghost], {})).toMatchObject({ stage: [], files: [ghost.path], count: 1 });
    expect(commitPlan([ghost], { [ghost.path]: "none" }).unstage).toEqual([ghost.path]);
  });

  it("finds a rename's origin beside its new path", () => {
    expect(renameOrigin(renamed)).toBe("/repo/old.txt");
    expect(renameOrigin(modified)).toBeNull();
  });
});
