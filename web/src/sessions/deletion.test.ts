import { describe, expect, it } from "vitest";
import { checkedOf, confirmLabel } from "./DeleteThreadDialog";

describe("the deletion's confirm button", () => {
  it.each([
    [{ dirty: ["/w"], unmerged: [{ repo: "r", merged: false, ahead: 3 }] }, "Delete and Lose 3 Commits"],
    [{ dirty: [], unmerged: [{ repo: "r", merged: false, ahead: 1 }] }, "Delete and Lose 1 Commit"],
    [{ dirty: [], unmerged: [{ repo: "r", merged: false, unknown: "no trunk" }] }, "Delete and Lose Unintegrated Work"],
    [{ dirty: ["/w"], unmerged: [] }, "Delete and Lose the Changes"],
    [{ dirty: [], unmerged: [] }, "Delete"],
  ])("%j reads %s", (checked, label) => expect(confirmLabel(checked)).toBe(label));
});

describe("what the deletion would lose", () => {
  const root = (dirty: boolean, ignored: string[] = []) => ({ root: "/w", dirty, ignored });
  it.each([
    // Pushed: ahead of the trunk, but every commit is on a remote-tracking branch.
    [[root(false)], [{ repo: "r", merged: false, ahead: 2, lost: 0 }], "Delete", false, false],
    [[root(false)], [{ repo: "r", merged: false, ahead: 3, lost: 1 }], "Delete and Lose 1 Commit", false, true],
    [
      [root(false)],
      [{ repo: "r", merged: false, ahead: 0, lost: null, unknown: "no trunk" }],
      "Delete and Lose Unintegrated Work",
      false,
      true,
    ],
    // Only ignored files: deleted with the worktree (the removal confirmed), no changes lost.
    [[root(false, ["dist/"])], [{ repo: "r", merged: true, lost: 0 }], "Delete", true, false],
    [[root(true, ["dist/"])], [{ repo: "r", merged: true, lost: 0 }], "Delete and Lose the Changes", true, false],
    [[root(true)], [], "Delete and Lose the Changes", true, false],
  ])("%j %j reads %s", (dirty, merge, label, confirmDirty, confirmUnmerged) => {
    const checked = checkedOf(dirty, merge);
    expect(confirmLabel(checked)).toBe(label);
    expect(checked.dirty.length > 0 || (checked.ignored ?? []).length > 0).toBe(confirmDirty);
    expect(checked.unmerged.length > 0).toBe(confirmUnmerged);
  });
});
