import { describe, expect, it } from "vitest";
import { text } from "../../i18n";
import type { BranchRecord } from "../api";
import {
  initialNewWorktree,
  newWorktree,
  sourceOf,
  worktreeProblem,
  type NewWorktreeState,
  type NewWorktreeStep,
} from "./newWorktreeForm";

const branch = (name: string, remote = false) => ({ name, remote }) as BranchRecord;
const read = newWorktree(initialNewWorktree("/w/repo"), {
  type: "branches",
  branches: [branch("main"), branch("origin/feature", true)],
});
const run = (steps: NewWorktreeStep[], from = read) => steps.reduce(newWorktree, from);

describe("the New Worktree state", () => {
  it.each<[string, NewWorktreeStep[], Partial<NewWorktreeState>]>([
    ["a local branch picked", [{ type: "pick", name: "main" }], { branchName: "main-wt", folder: "/w/repo-main-wt" }],
    [
      "a remote branch picked",
      [{ type: "pick", name: "origin/feature" }],
      { branchName: "feature", folder: "/w/repo-feature" },
    ],
    ["nothing picked", [{ type: "pick", name: "" }], { branchName: "", folder: "/w/repo-worktree" }],
    [
      "the new branch renamed",
      [
        { type: "pick", name: "main" },
        { type: "branchName", name: "fix/a" },
      ],
      { branchName: "fix/a", folder: "/w/repo-fix-a" },
    ],
    [
      "no new branch: the folder follows the branch checked out",
      [
        { type: "pick", name: "origin/feature" },
        { type: "createBranch", on: false },
      ],
      { createBranch: false, folder: "/w/repo-feature" },
    ],
    [
      "a folder typed by hand stays",
      [
        { type: "pick", name: "main" },
        { type: "folder", folder: "/elsewhere" },
        { type: "branchName", name: "x" },
      ],
      { folder: "/elsewhere", folderEdited: true, branchName: "x" },
    ],
    [
      "a pick clears the problem shown",
      [
        { type: "checked", problem: { field: "source", message: "m" } },
        { type: "pick", name: "main" },
      ],
      { problem: null },
    ],
    ["an add under way", [{ type: "added", failure: "old" }, { type: "adding" }], { busy: true, failure: null }],
    ["an add failed", [{ type: "adding" }, { type: "added", failure: "no" }], { busy: false, failure: "no" }],
  ])("%s", (_, steps, after) => {
    expect(run(steps)).toMatchObject(after);
  });

  it.each<[string, NewWorktreeStep[], NewWorktreeState["problem"]]>([
    ["no branch", [], { field: "source", message: text("vcs.worktrees.chooseSource") }],
    [
      "a new branch that exists",
      [
        { type: "pick", name: "main" },
        { type: "branchName", name: "main" },
      ],
      { field: "branch", message: expect.any(String) as unknown as string },
    ],
    [
      "an empty folder",
      [
        { type: "pick", name: "main" },
        { type: "folder", folder: " " },
      ],
      { field: "folder", message: text("vcs.worktrees.enterFolder") },
    ],
    [
      "a relative folder",
      [
        { type: "pick", name: "main" },
        { type: "folder", folder: "wt" },
      ],
      { field: "folder", message: text("vcs.worktrees.folderRelative") },
    ],
    [
      "a folder inside the checkout",
      [
        { type: "pick", name: "main" },
        { type: "folder", folder: "/w/repo/wt" },
      ],
      { field: "folder", message: text("vcs.worktrees.folderInside") },
    ],
    ["everything right", [{ type: "pick", name: "main" }], null],
  ])("Create with %s", (_, steps, problem) => {
    expect(worktreeProblem(run(steps))).toEqual(problem);
  });

  it("finds the branch to check out among those read", () => {
    expect(sourceOf(run([{ type: "pick", name: "origin/feature" }]))).toEqual(branch("origin/feature", true));
    expect(sourceOf(run([{ type: "pick", name: "gone" }]))).toBeNull();
  });
});
