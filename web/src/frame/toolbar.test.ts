import { describe, expect, test } from "vitest";
import {
  contextMenuItems,
  defaultLayout,
  effectiveLayout,
  fuzzyMatch,
  insertEntry,
  moveEntry,
  moveToOtherSide,
  pickerEntries,
  removeEntry,
  toggleEntry,
  type ToolbarRecord,
} from "./toolbar";

const DEFAULT: ToolbarRecord = {
  left: ["project", "vcs.branch"],
  right: ["build.project", "run.widget"],
  hidden: [],
};

describe("effective layout", () => {
  test.each([
    ["no record", undefined, DEFAULT],
    ["null", null, DEFAULT],
    ["not a record", "left", DEFAULT],
    [
      "stored order kept, missing widget appended to its side",
      { left: ["project", "action:run.run"], right: ["run.widget", "build.project"], hidden: [] },
      { left: ["project", "action:run.run", "vcs.branch"], right: ["run.widget", "build.project"], hidden: [] },
    ],
    [
      "hidden widget stays hidden",
      { left: ["project"], right: ["build.project", "run.widget"], hidden: ["vcs.branch"] },
      { left: ["project"], right: ["build.project", "run.widget"], hidden: ["vcs.branch"] },
    ],
    [
      "empty lists bring every widget back, the project widget first",
      { left: ["action:a"], right: [], hidden: [] },
      { left: ["project", "action:a", "vcs.branch"], right: ["build.project", "run.widget"], hidden: [] },
    ],
    [
      "a widget stored on the other side stays there",
      { left: ["project", "run.widget"], right: ["vcs.branch"], hidden: ["build.project"] },
      { left: ["project", "run.widget"], right: ["vcs.branch"], hidden: ["build.project"] },
    ],
    [
      "unknown ids and repeats are dropped",
      { left: ["project", "nope", "project"], right: ["run.widget", "vcs.branch"], hidden: ["vcs.branch", "x"] },
      { left: ["project"], right: ["run.widget", "vcs.branch", "build.project"], hidden: [] },
    ],
  ])("%s", (_name, stored, expected) => {
    expect(effectiveLayout(stored)).toEqual(expected);
  });

  test("the default is ordered by priority, then id", () => {
    expect(defaultLayout()).toEqual(DEFAULT);
  });
});

describe("title bar context menu", () => {
  test("one checked item per present entry, unchecked per hidden widget", () => {
    const layout = { left: ["project", "action:x"], right: ["run.widget"], hidden: ["vcs.branch", "build.project"] };
    expect(contextMenuItems(layout)).toEqual([
      { id: "toolbar.project", entry: "project", checked: true },
      { id: "toolbar.action:x", entry: "action:x", checked: true },
      { id: "toolbar.run.widget", entry: "run.widget", checked: true },
      { id: "toolbar.vcs.branch", entry: "vcs.branch", checked: false },
      { id: "toolbar.build.project", entry: "build.project", checked: false },
    ]);
  });

  test.each([
    ["present widget goes to hidden", DEFAULT, "vcs.branch", { ...DEFAULT, left: ["project"], hidden: ["vcs.branch"] }],
    [
      "present action is removed and never hidden",
      { ...DEFAULT, right: ["build.project", "action:a", "run.widget"] },
      "action:a",
      DEFAULT,
    ],
    [
      "hidden widget returns to the end of its own side",
      { left: ["project"], right: ["run.widget"], hidden: ["build.project"] },
      "build.project",
      { left: ["project"], right: ["run.widget", "build.project"], hidden: [] },
    ],
    [
      "absent action goes to the left",
      DEFAULT,
      "action:b",
      { ...DEFAULT, left: ["project", "vcs.branch", "action:b"] },
    ],
  ])("%s", (_name, layout, entry, expected) => {
    expect(toggleEntry(layout, entry)).toEqual(expected);
  });

  test("toggling twice gives a widget back on its side", () => {
    expect(toggleEntry(toggleEntry(DEFAULT, "run.widget"), "run.widget")).toEqual(DEFAULT);
  });
});

describe("customize dialog", () => {
  test("removing a widget hides it, removing an action does not", () => {
    const layout = { ...DEFAULT, left: ["project", "action:a", "vcs.branch"] };
    expect(removeEntry(layout, "left", 1)).toEqual(DEFAULT);
    expect(removeEntry(layout, "left", 2)).toEqual({
      ...DEFAULT,
      left: ["project", "action:a"],
      hidden: ["vcs.branch"],
    });
    expect(removeEntry(layout, "left", 7)).toBe(layout);
  });

  test("moving swaps with the neighbour and does nothing at the ends", () => {
    expect(moveEntry(DEFAULT, "left", 0, -1)).toBe(DEFAULT);
    expect(moveEntry(DEFAULT, "right", 1, 1)).toBe(DEFAULT);
    expect(moveEntry(DEFAULT, "left", 0, 1).left).toEqual(["vcs.branch", "project"]);
    expect(moveEntry(DEFAULT, "right", 1, -1).right).toEqual(["run.widget", "build.project"]);
  });

  test("moving to the other side appends there", () => {
    expect(moveToOtherSide(DEFAULT, "left", 1)).toEqual({
      left: ["project"],
      right: ["build.project", "run.widget", "vcs.branch"],
      hidden: [],
    });
    expect(moveToOtherSide(DEFAULT, "right", 0).left).toEqual(["project", "vcs.branch", "build.project"]);
  });

  test("a picked entry lands after the selected one and leaves hidden", () => {
    const layout = { ...DEFAULT, left: ["project"], hidden: ["vcs.branch"] };
    expect(insertEntry(layout, "right", 0, "vcs.branch")).toEqual({
      left: ["project"],
      right: ["build.project", "vcs.branch", "run.widget"],
      hidden: [],
    });
    expect(insertEntry(layout, "left", null, "action:z").left).toEqual(["project", "action:z"]);
    // Already present: nothing changes.
    expect(insertEntry(layout, "left", 0, "project")).toBe(layout);
  });

  test("the picker lists hidden widgets, then absent actions by title, filtered fuzzily", () => {
    const layout = {
      left: ["project", "action:run.run"],
      right: ["run.widget"],
      hidden: ["build.project", "vcs.branch"],
    };
    const actions = [
      { id: "run.run", title: "Run" },
      { id: "vcs.push", title: "Push…" },
      { id: "build.rebuildProject", title: "Rebuild Project" },
      { id: "run.stop", title: "Stop" },
    ];
    const title = (w: { id: string }) =>
      ({ "build.project": "Build Project", "vcs.branch": "VCS Widget" })[w.id] ?? w.id;
    expect(pickerEntries(layout, actions, title).map((e) => e.entry)).toEqual([
      "build.project",
      "vcs.branch",
      "action:vcs.push",
      "action:build.rebuildProject",
      "action:run.stop",
    ]);
    expect(pickerEntries(layout, actions, title, "bpr").map((e) => e.entry)).toEqual([
      "build.project",
      "action:build.rebuildProject",
    ]);
  });

  test.each([
    ["Rebuild Project", "rbp", true],
    ["Rebuild Project", "RB P", true],
    ["Rebuild Project", "pb", false],
    ["Stop", "", true],
  ])("fuzzy %s ~ %s", (title, query, expected) => {
    expect(fuzzyMatch(title, query)).toBe(expected);
  });
});
