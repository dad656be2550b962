import { afterEach, describe, expect, test } from "vitest";
import { commitSettings, DEFAULT_COMMIT_SETTINGS, followVcsSettings } from "../commit/settings";
import { DEFAULT_VCS_SETTINGS, invalidIssuePatterns, readVcsSettings, typedWhole, type VcsSettings } from "./store";

describe("the defaults", () => {
  test("are the settings tables' own, under the page's keys", () => {
    expect(DEFAULT_VCS_SETTINGS).toMatchObject({
      historyLimit: 1000,
      "git.protectedBranches": "master; main",
      "git.incomingCheck": "auto",
      "commit.subjectLimit": 72,
      "confirmation.onPatchCreated": "ask",
      "shelf.removeApplied": false,
      issueNavigation: [],
    });
    expect(Object.keys(DEFAULT_VCS_SETTINGS)).toHaveLength(39);
  });
});

describe("reading the stored vcs object", () => {
  test.each<[string, unknown, Partial<VcsSettings>]>([
    ["nothing stored", undefined, {}],
    ["not an object", "vcs", {}],
    ["a history limit below its range", { historyLimit: 5 }, { historyLimit: 1000 }],
    ["a history limit within it", { historyLimit: 10 }, { historyLimit: 10 }],
    ["a non-integer subject limit", { commit: { subjectLimit: 72.5 } }, { "commit.subjectLimit": 72 }],
    ["a subject limit as text", { commit: { subjectLimit: "80" } }, { "commit.subjectLimit": 72 }],
    ["a choice not in its list", { git: { incomingCheck: "sometimes" } }, { "git.incomingCheck": "auto" }],
    ["a choice in its list", { git: { incomingCheck: "never" } }, { "git.incomingCheck": "never" }],
    ["a boolean of another type", { commit: { nonModal: "no" } }, { "commit.nonModal": true }],
    ["a nested boolean", { commit: { nonModal: false } }, { "commit.nonModal": false }],
    ["a flat key", { "commit.nonModal": false }, { "commit.nonModal": false }],
    ["a malformed issue list", { issueNavigation: [{ pattern: "x" }] }, { issueNavigation: [] }],
    ["an issue list that is no list", { issueNavigation: { pattern: "x", link: "y" } }, { issueNavigation: [] }],
    [
      "a bad value beside good ones",
      { git: { updateMethod: "rebase", largeFileMb: 0 } },
      { "git.updateMethod": "rebase", "git.largeFileMb": 50 },
    ],
  ])("%s", (_name, stored, changed) => {
    expect(readVcsSettings(stored)).toEqual({ ...DEFAULT_VCS_SETTINGS, ...changed });
  });

  test("an issue row whose pattern does not compile is kept and reported", () => {
    const links = readVcsSettings({
      issueNavigation: [
        { pattern: "([", link: "https://t/$0" },
        { pattern: "#(\\d+)", link: "https://t/$1" },
      ],
    }).issueNavigation;
    expect(links).toHaveLength(2);
    expect(invalidIssuePatterns(links)).toEqual(["(["]);
  });
});

describe("a number typed in a page", () => {
  test.each<[string, string, boolean, number | null]>([
    ["72.5", "commit.subjectLimit", false, 72],
    ["72", "commit.subjectLimit", false, 72],
    ["7", "commit.subjectLimit", false, null],
    ["7", "commit.subjectLimit", true, 20],
    ["9000", "commit.subjectLimit", true, 500],
    ["-3", "git.largeFileMb", true, 1],
    ["abc", "commit.subjectLimit", true, null],
    ["", "historyLimit", true, null],
    ["12", "git.executable", false, null],
  ])("%s in %s (clamped: %s) stores %s", (typed, key, clamp, want) => {
    expect(typedWhole(key as keyof VcsSettings, typed, clamp)).toBe(want);
  });
});

describe("the commit settings follow the vcs settings", () => {
  afterEach(() => commitSettings.set(DEFAULT_COMMIT_SETTINGS));

  test("only the values whose setting changed are carried over", () => {
    commitSettings.update((s) => ({ ...s, checkTodo: false }));
    followVcsSettings(DEFAULT_VCS_SETTINGS, {
      ...DEFAULT_VCS_SETTINGS,
      "commit.nonModal": false,
      "git.protectedBranches": "release/*",
    });
    expect(commitSettings.get()).toEqual({
      ...DEFAULT_COMMIT_SETTINGS,
      checkTodo: false,
      nonModal: false,
      protectedBranches: "release/*",
    });
    followVcsSettings(DEFAULT_VCS_SETTINGS, { ...DEFAULT_VCS_SETTINGS, "commit.checkTodo": false });
    followVcsSettings({ ...DEFAULT_VCS_SETTINGS, "commit.checkTodo": false }, DEFAULT_VCS_SETTINGS);
    expect(commitSettings.get().checkTodo).toBe(true);
  });
});
