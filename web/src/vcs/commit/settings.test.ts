import { describe, expect, it } from "vitest";
import { DEFAULT_COMMIT_SETTINGS, isProtectedBranch, pushBranchName, pushDialogDue } from "./settings";

describe("push after commit", () => {
  it("names the branch by the upstream without its remote, else the head", () => {
    expect(pushBranchName("feature", "origin/topic/x")).toBe("topic/x");
    expect(pushBranchName("feature", null)).toBe("feature");
    expect(pushBranchName(null, null)).toBeNull();
  });

  it("opens the push dialog when the branch is unknown or the settings ask for it", () => {
    const quiet = { ...DEFAULT_COMMIT_SETTINGS, showPushDialog: false };
    expect(pushDialogDue(null, null, quiet)).toBe(true);
    expect(pushDialogDue("feature", null, quiet)).toBe(false);
    expect(pushDialogDue("feature", null, DEFAULT_COMMIT_SETTINGS)).toBe(true);
    const onlyProtected = { ...DEFAULT_COMMIT_SETTINGS, pushDialogOnlyProtected: true };
    expect(pushDialogDue("feature", null, onlyProtected)).toBe(false);
    expect(pushDialogDue("main", null, onlyProtected)).toBe(true);
  });

  it("matches protected branch patterns", () => {
    expect(isProtectedBranch("master", "master; main")).toBe(true);
    expect(isProtectedBranch("mainline", "master; main")).toBe(false);
    expect(isProtectedBranch("release/1.2", "release/*")).toBe(true);
  });
});
