import { describe, expect, it } from "vitest";
import { confirmLabel } from "./DeleteThreadDialog";

describe("the deletion's confirm button", () => {
  it.each([
    [{ dirty: ["/w"], unmerged: [{ repo: "r", merged: false, ahead: 3 }] }, "Delete and Lose 3 Commits"],
    [{ dirty: [], unmerged: [{ repo: "r", merged: false, ahead: 1 }] }, "Delete and Lose 1 Commit"],
    [{ dirty: [], unmerged: [{ repo: "r", merged: false, unknown: "no trunk" }] }, "Delete and Lose Unintegrated Work"],
    [{ dirty: ["/w"], unmerged: [] }, "Delete and Lose the Changes"],
    [{ dirty: [], unmerged: [] }, "Delete"],
  ])("%j reads %s", (checked, label) => expect(confirmLabel(checked)).toBe(label));
});
