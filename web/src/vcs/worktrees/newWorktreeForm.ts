// The New Worktree dialog's state as one value: the branches read, the branch to check out, the new
// branch and the folder (which follows the branch until it is typed by hand), the problem shown
// under a field, and the add under way with its failure. Every change is a pure step of
// `newWorktree`; what blocks Create is read off it with ./model's rules.
import { text } from "../../i18n";
import type { BranchRecord } from "../api";
import { branchNameError } from "../branches";
import {
  defaultBranchName,
  defaultFolder,
  folderBranch,
  newWorktreeError,
  type NewWorktreeError,
  type SourceBranch,
  worktreeFolderProblem,
} from "./model";

/** @testOnly */
export interface NewWorktreeState {
  repo: string;
  branches: BranchRecord[];
  sourceName: string;
  createBranch: boolean;
  branchName: string;
  folder: string;
  folderEdited: boolean;
  problem: NewWorktreeError | null;
  failure: string | null;
  busy: boolean;
}

/** @testOnly */
export type NewWorktreeStep =
  | { type: "branches"; branches: BranchRecord[] }
  | { type: "pick"; name: string }
  | { type: "createBranch"; on: boolean }
  | { type: "branchName"; name: string }
  | { type: "folder"; folder: string }
  | { type: "checked"; problem: NewWorktreeError | null }
  | { type: "adding" }
  | { type: "added"; failure: string | null };

export function initialNewWorktree(repo: string): NewWorktreeState {
  return {
    repo,
    branches: [],
    sourceName: "",
    createBranch: true,
    branchName: "",
    folder: "",
    folderEdited: false,
    problem: null,
    failure: null,
    busy: false,
  };
}

export const sourceOf = (s: NewWorktreeState): SourceBranch | null =>
  s.branches.find((b) => b.name === s.sourceName) ?? null;

// The folder follows the branch until it is typed by hand.
function follow(s: NewWorktreeState): NewWorktreeState {
  if (s.folderEdited) return s;
  return { ...s, folder: defaultFolder(s.repo, folderBranch(sourceOf(s), s.createBranch, s.branchName)) };
}

export function newWorktree(s: NewWorktreeState, step: NewWorktreeStep): NewWorktreeState {
  switch (step.type) {
    case "branches":
      return { ...s, branches: step.branches };
    case "pick": {
      const src = s.branches.find((b) => b.name === step.name) ?? null;
      return follow({ ...s, sourceName: step.name, branchName: src ? defaultBranchName(src) : "", problem: null });
    }
    case "createBranch":
      return follow({ ...s, createBranch: step.on });
    case "branchName":
      return follow({ ...s, branchName: step.name });
    case "folder":
      return { ...s, folder: step.folder, folderEdited: true };
    case "checked":
      return { ...s, problem: step.problem };
    case "adding":
      return { ...s, busy: true, failure: null };
    case "added":
      return { ...s, busy: false, failure: step.failure };
  }
}

// The first problem of the form in field order, then a folder the back end would refuse.
export function worktreeProblem(s: NewWorktreeState): NewWorktreeError | null {
  const localNames = s.branches.filter((b) => !b.remote).map((b) => b.name);
  const found = newWorktreeError(
    { source: sourceOf(s), createBranch: s.createBranch, branchName: s.branchName, folder: s.folder },
    (name) => branchNameError(name, localNames),
    { chooseSource: text("vcs.worktrees.chooseSource"), enterFolder: text("vcs.worktrees.enterFolder") },
  );
  if (found) return found;
  const outside = worktreeFolderProblem(s.folder, s.repo);
  if (!outside) return null;
  return {
    field: "folder",
    message: text(outside === "relative" ? "vcs.worktrees.folderRelative" : "vcs.worktrees.folderInside"),
  };
}
