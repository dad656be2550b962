import { describe, expect, test } from "vitest";
import { groupKey, groupPath, groupTree } from "./groups";

describe("keymap page groups", () => {
  test.each([
    ["SaveAll", undefined, ["Main Menu", "File"]],
    ["FindUsages", undefined, ["Main Menu", "Edit", "Find"]],
    ["HippieCompletion", undefined, ["Main Menu", "Code", "Code Completion"]],
    ["vcs.commit", undefined, ["Main Menu", "Git"]],
    ["project.delete", undefined, ["Other", "Project View Popup Menu"]],
    ["terminal.new", "Terminal", ["Plugins", "Terminal"]],
    ["EditorDuplicate", undefined, ["Editor Actions"]],
    ["ImageZoomIn", undefined, ["Other", "Image Viewer"]],
    ["toolwindow.project", undefined, ["Tool Windows"]],
    ["plugin.x.run", "Linters", ["Plugins", "Linters"]],
    ["new-thread", undefined, ["tarnwick"]],
    ["run.run", "Run", ["Main Menu", "Run"]],
  ])("%s (%s) is under %j", (id, category, want) => {
    expect(groupPath(id, category)).toEqual(want);
  });

  test("the tree orders known groups first and actions by title", () => {
    const tree = groupTree([
      { id: "ImageZoomIn", label: "Zoom" },
      { id: "SaveAll", label: "Save All" },
      { id: "SaveDocument", label: "Save" },
      { id: "diff.nextDifference", label: "Next" },
    ]);
    expect(tree.map((g) => g.name)).toEqual(["Main Menu", "Other"]);
    expect(tree[0].groups[0].items.map((i) => i.label)).toEqual(["Save", "Save All"]);
    expect(tree[1].groups.map((g) => g.name)).toEqual(["Diff", "Image Viewer"]);
    expect(groupKey("Project View Popup Menu")).toBe("settings.keymap.group.projectViewPopupMenu");
  });
});
