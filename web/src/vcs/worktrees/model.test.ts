import { describe, expect, test } from "vitest";
import {
  defaultBranchName,
  defaultFolder,
  folderBranch,
  newWorktreeError,
  worktreeFolderProblem,
  removable,
  worktreeMark,
  worktreeName,
  type SourceBranch,
} from "./model";

describe("the New Worktree defaults", () => {
  test.each<[string, string, SourceBranch, string, string]>([
    [
      "a remote branch under C:\\src",
      "C:\\src\\app",
      { name: "origin/feature/a", remote: true },
      "feature/a",
      "C:\\src\\app-feature-a",
    ],
    [
      "a local branch under C:\\src",
      "C:\\src\\app",
      { name: "feature/a", remote: false },
      "feature/a-wt",
      "C:\\src\\app-feature-a-wt",
    ],
    [
      "a local branch on a POSIX path",
      "/home/ana/src/app",
      { name: "fix\\b", remote: false },
      "fix\\b-wt",
      "/home/ana/src/app-fix-b-wt",
    ],
    [
      "a remote branch with a trailing slash",
      "/srv/app/",
      { name: "upstream/main", remote: true },
      "main",
      "/srv/app-main",
    ],
    ["a Windows path written with slashes", "C:/src/app", { name: "x", remote: false }, "x-wt", "C:/src/app-x-wt"],
  ])("%s", (_, repo, source, branch, folder) => {
    expect(defaultBranchName(source)).toBe(branch);
    expect(defaultFolder(repo, folderBranch(source, true, defaultBranchName(source)))).toBe(folder);
  });

  test("names the folder after the checked-out branch without a new one, and '-worktree' without a name", () => {
    expect(defaultFolder("/src/app", folderBranch({ name: "origin/feature/a", remote: true }, false, "ignored"))).toBe(
      "/src/app-feature-a",
    );
    expect(defaultFolder("/src/app", folderBranch({ name: "main", remote: false }, false, ""))).toBe("/src/app-main");
    expect(defaultFolder("C:\\src\\app", "")).toBe("C:\\src\\app-worktree");
    expect(defaultFolder("/src/app", "   ")).toBe("/src/app-worktree");
  });
});

describe("the New Worktree errors", () => {
  const texts = { chooseSource: "Choose what to check out", enterFolder: "Enter a folder" };
  // The branch dialogs' own check, as the dialog receives it.
  const branchError = (name: string) =>
    name === "" ? "Enter a branch name" : name === "main" ? "Branch 'main' already exists" : null;
  const base = {
    source: { name: "main", remote: false },
    createBranch: true,
    branchName: "main-wt",
    folder: "/src/app-main-wt",
  };

  test.each([
    ["nothing chosen", { ...base, source: null }, { field: "source", message: "Choose what to check out" }],
    [
      "a branch that exists",
      { ...base, branchName: " main " },
      { field: "branch", message: "Branch 'main' already exists" },
    ],
    ["an empty branch name", { ...base, branchName: "" }, { field: "branch", message: "Enter a branch name" }],
    ["no new branch: its name is not checked", { ...base, createBranch: false, branchName: "" }, null],
    ["no folder", { ...base, folder: "  " }, { field: "folder", message: "Enter a folder" }],
    ["a good form", base, null],
  ])("%s", (_, input, expected) => {
    expect(newWorktreeError(input, branchError, texts)).toEqual(expected);
  });
});

describe("the New Worktree folder", () => {
  test.each([
    ["/src/app-main-wt", null],
    ["C:\\src\\app-wt", null],
    ["app-wt", "relative"],
    ["./app-wt", "relative"],
    ["/src/app", "inside"],
    ["/src/app/", "inside"],
    ["/src/app/wt", "inside"],
    ["/src/apple", null],
  ] as const)("%s is %s", (folder, expected) => {
    expect(worktreeFolderProblem(folder, "/src/app")).toBe(expected);
  });
});

describe("a worktree in the list", () => {
  const w = {
    path: "/src/app",
    head: "0123456789abcdef",
    branch: null,
    main: false,
    locked: false,
    prunable: false,
    owned: false,
  };

  test("is shown by its branch, its short head, or as bare", () => {
    expect(worktreeName({ ...w, branch: "feature" })).toBe("feature");
    expect(worktreeName(w)).toBe("01234567");
    expect(worktreeName({ ...w, head: null })).toBeNull();
  });

  test("carries one mark: main, then owned, locked, prunable", () => {
    expect(worktreeMark({ ...w, main: true, owned: true, locked: true, prunable: true })).toBe("main");
    expect(worktreeMark({ ...w, owned: true, locked: true, prunable: true })).toBe("owned");
    expect(worktreeMark({ ...w, locked: true, prunable: true })).toBe("locked");
    expect(worktreeMark({ ...w, prunable: true })).toBe("prunable");
    expect(worktreeMark(w)).toBeNull();
  });

  test("can be removed only when neither main nor a thread's", () => {
    expect(removable(w)).toBe(true);
    expect(removable({ ...w, main: true })).toBe(false);
    expect(removable({ ...w, owned: true })).toBe(false);
  });
});
