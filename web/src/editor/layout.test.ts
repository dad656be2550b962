import { describe, expect, test } from "vitest";
import { threadsState } from "../threads/store";
import { locate, parseLineColumn } from "./area";
import { matchScore } from "./EditorDialogs";
import {
  activate,
  closeTabs,
  emptyArea,
  focusedGroup,
  followMove,
  groups,
  dropIndex,
  keysToClose,
  moveHistory,
  moveTab,
  openFile,
  pushHistory,
  restoredArea,
  savedArea,
  setPinned,
  splitGroup,
  tabKey,
  tabsOverLimit,
  unsplit,
  type AreaState,
} from "./layout";

const R = "/w/app";
const key = (path: string) => tabKey({ root: R, path });
const names = (area: AreaState, group = 0) => groups(area.layout)[group].tabs.map((t) => t.path);

describe("editor layout", () => {
  test("two single clicks in preview mode leave one preview tab; an explicit open keeps it", () => {
    let a = openFile(emptyArea(), R, "a.ts");
    a = openFile(a, R, "b.ts");
    expect(names(a)).toEqual(["b.ts"]);
    expect(groups(a.layout)[0].tabs[0].preview).toBe(true);
    a = openFile(a, R, "b.ts", { explicit: true });
    a = openFile(a, R, "c.ts");
    expect(names(a)).toEqual(["b.ts", "c.ts"]);
  });

  test("new tabs go after the active one but never before the pinned ones", () => {
    let a = { ...emptyArea(), preview: false };
    a = openFile(a, R, "a");
    a = openFile(a, R, "b");
    a = setPinned(a, "g1", key("b"), true);
    expect(names(a)).toEqual(["b", "a"]);
    a = openFile(a, R, "b");
    a = openFile(a, R, "c");
    expect(names(a)).toEqual(["b", "c", "a"]);
  });

  test("closing the active last tab activates its left neighbour", () => {
    let a = { ...emptyArea(), preview: false };
    for (const p of ["a", "b", "c"]) a = openFile(a, R, p);
    a = closeTabs(a, "g1", [key("c")]);
    expect(groups(a.layout)[0].active).toBe(key("b"));
  });

  test("Close Other Tabs on a pinned tab keeps all pinned tabs", () => {
    let a = { ...emptyArea(), preview: false };
    for (const p of ["a", "b", "c", "d"]) a = openFile(a, R, p);
    a = setPinned(a, "g1", key("a"), true);
    a = setPinned(a, "g1", key("c"), true);
    const g = groups(a.layout)[0];
    expect(keysToClose(g, key("a"), "others")).toEqual([key("b"), key("d")]);
    expect(keysToClose(g, key("b"), "left")).toEqual([]);
    // Pinned first: a, c, b, d. Close Unmodified leaves the pinned and the dirty tabs.
    expect(keysToClose(g, key("a"), "unmodified", (t) => t.path === "d")).toEqual([key("b")]);
  });

  test("split right copies the active tab into a new group; unsplit merges it back", () => {
    let a = openFile(emptyArea(), R, "a", { explicit: true });
    a = splitGroup(a, "g1", "row");
    expect(groups(a.layout).map((g) => g.id)).toEqual(["g1", "g2"]);
    expect(a.layout.kind === "split" && a.layout.direction).toBe("row");
    expect(focusedGroup(a).id).toBe("g2");
    a = openFile(a, R, "b", { explicit: true });
    a = unsplit(a, "g2");
    expect(groups(a.layout)).toHaveLength(1);
    expect(names(a)).toEqual(["a", "b"]);
  });

  test("an open to the side uses the next group, splitting when there is none", () => {
    let a = openFile(emptyArea(), R, "a", { explicit: true });
    a = openFile(a, R, "b", { side: true, explicit: true });
    expect(groups(a.layout).map((g) => g.tabs.map((t) => t.path))).toEqual([["a"], ["b"]]);
  });

  test("history: 5 lines away replaces the entry, 11 lines adds one; the 101st drops the oldest", () => {
    let a = emptyArea();
    a = pushHistory(a, { root: R, path: "a", line: 0, col: 0, time: 0 });
    a = pushHistory(a, { root: R, path: "a", line: 5, col: 0, time: 0 });
    expect(a.history.entries).toHaveLength(1);
    a = pushHistory(a, { root: R, path: "a", line: 16, col: 0, time: 0 });
    expect(a.history.entries).toHaveLength(2);
    const back = moveHistory(a, -1)!;
    expect(back.entry.line).toBe(5);
    expect(moveHistory(back.area, -1)).toBeNull();
    let b = emptyArea();
    for (let i = 0; i < 101; i++) b = pushHistory(b, { root: R, path: `f${i}`, line: 0, col: 0, time: 0 });
    expect(b.history.entries).toHaveLength(100);
    expect(b.history.entries[0].path).toBe("f1");
    expect(b.history.index).toBe(99);
  });

  test("history: a jump's landing a few lines from its origin is added, so Back returns to the origin", () => {
    const at = (path: string, line: number, col = 0) => ({ root: R, path, line, col, time: 0 });
    for (const [line, col, entries] of [
      [5, 9, 3], // 5 lines up
      [10, 9, 3], // on the edge of the merge
      [0, 4, 3], // the same line, another column
      [0, 9, 2], // the very same place
    ] as const) {
      let a = pushHistory(emptyArea(), at("before", 0));
      a = pushHistory(a, at("a", 0, 9));
      a = pushHistory(a, at("a", line, col), { landing: true });
      expect(a.history.entries).toHaveLength(entries);
      expect(moveHistory(a, -1)!.entry).toEqual(entries === 3 ? at("a", 0, 9) : at("before", 0));
    }
    // The origin still takes the place of an entry near it, and a caret move near the landing adds none.
    let b = pushHistory(emptyArea(), at("a", 2));
    b = pushHistory(b, at("a", 0, 9));
    expect(b.history.entries).toEqual([at("a", 0, 9)]);
    b = pushHistory(b, at("a", 5), { landing: true });
    b = pushHistory(b, at("a", 7));
    expect(b.history.entries).toEqual([at("a", 0, 9), at("a", 7)]);
  });

  test("the saved area comes back as it was; malformed records give an empty area", () => {
    let a = openFile(emptyArea(), R, "a", { explicit: true });
    a = splitGroup(a, "g1", "column");
    const saved = JSON.parse(JSON.stringify(savedArea(a)));
    const back = restoredArea(saved);
    expect(back.layout).toEqual(a.layout);
    expect(back.focus).toBe("g2");
    expect(savedArea({ ...emptyArea(), preview: false })).toBeNull();
    expect(groups(restoredArea({ layout: { kind: "split", id: "s1" } }).layout)[0].tabs).toEqual([]);
    expect(groups(restoredArea("junk").layout)).toHaveLength(1);
  });
});

describe("Go to Line input", () => {
  test.each([
    ["12", { line: 12, col: null }],
    [" 12 : 5 ", { line: 12, col: 5 }],
    ["12:", { line: 12, col: null }],
    ["999999", { line: 999999, col: null }],
    ["a", null],
    ["1:2:3", null],
  ])("%j", (input, want) => {
    expect(parseLineColumn(input)).toEqual(want);
  });
});

describe("finding files", () => {
  test("a path of the thread is taken apart into its root and the path inside it", () => {
    threadsState.set({
      list: [
        {
          id: "t1",
          name: "T",
          roots: [
            { repo: "/w/app", worktree: "/w/app" },
            { repo: "/w/app/lib", worktree: "/w/app/lib" },
          ],
        },
      ],
      active: "t1",
      ready: true,
      error: null,
    });
    expect(locate("t1", "/w/app/lib/a.c")).toEqual({ root: "/w/app/lib", path: "a.c" });
    expect(locate("t1", "/w/app/src/b.c")).toEqual({ root: "/w/app", path: "src/b.c" });
    expect(locate("t1", "/w/other/c.c")).toBeNull();
    expect(locate("t1", "/w/application/c.c")).toBeNull();
  });

  test.each([
    ["main", "src/main.ts", 0],
    ["ain", "src/main.ts", 1],
    ["src/m", "src/main.ts", 2],
    ["smt", "src/main.ts", 3],
    ["zzz", "src/main.ts", -1],
    ["", "src/main.ts", 0],
  ])("%j against %j scores %d", (query, path, score) => {
    expect(matchScore(query, path)).toBe(score);
  });
});

describe("tabs of moved files", () => {
  const R = "/w";
  test("a renamed file and the files of a moved folder keep their tabs, the active one stays active", () => {
    let a = openFile(emptyArea(), R, "src/a.ts", { explicit: true });
    a = openFile(a, R, "src/lib/b.ts", { explicit: true });
    a = openFile(a, R, "srcx/c.ts", { explicit: true });
    a = openFile(a, "/other", "src/a.ts", { explicit: true });
    a = openFile(a, R, "src/lib/b.ts", { explicit: true });
    const moved = followMove(followMove(a, R, "src/a.ts", "src/z.ts"), R, "src/lib", "lib");
    const g = focusedGroup(moved);
    expect(g.tabs.map((t) => `${t.root} ${t.path}`)).toEqual([
      "/w src/z.ts",
      "/w lib/b.ts",
      "/w srcx/c.ts",
      "/other src/a.ts",
    ]);
    expect(g.active).toBe("/w lib/b.ts");
    expect(followMove(moved, R, "nothing", "else")).toBe(moved);
  });
});

describe("dragging tabs", () => {
  const four = () => {
    let a = { ...emptyArea(), preview: false };
    for (const p of ["a", "b", "c", "d"]) a = openFile(a, R, p);
    return setPinned(a, "g1", key("a"), true);
  };
  test.each([
    // [dragged, drop index over the strip as it was, order after]
    ["d", 1, ["a", "d", "b", "c"]],
    ["b", 4, ["a", "c", "d", "b"]],
    ["b", 3, ["a", "c", "b", "d"]],
    ["c", 2, ["a", "b", "c", "d"]],
    ["c", 3, ["a", "b", "c", "d"]],
    // An unpinned tab never goes before a pinned one, nor a pinned one after the unpinned.
    ["c", 0, ["a", "c", "b", "d"]],
    ["a", 3, ["a", "b", "c", "d"]],
  ] as const)("%s dropped at %i within its group", (dragged, index, order) => {
    const a = moveTab(four(), "g1", key(dragged), "g1", index);
    expect(names(a)).toEqual(order);
    expect(groups(a.layout)[0].active).toBe(key(dragged));
  });

  test("into another group it leaves its own, takes the place of the same file there, and focuses it", () => {
    let a = splitGroup(four(), "g1", "row");
    a = openFile(a, R, "e", { group: "g2", explicit: true });
    expect(names(a, 1)).toEqual(["d", "e"]);
    a = moveTab(a, "g1", key("b"), "g2", 1);
    expect(names(a, 0)).toEqual(["a", "c", "d"]);
    expect(names(a, 1)).toEqual(["d", "b", "e"]);
    expect(a.focus).toBe("g2");
    expect(groups(a.layout)[1].active).toBe(key("b"));
    // The same file shown there moves rather than doubling.
    a = moveTab(a, "g1", key("d"), "g2", 3);
    expect(names(a, 0)).toEqual(["a", "c"]);
    expect(names(a, 1)).toEqual(["b", "e", "d"]);
  });

  test("the last tab dragged out of a group takes the group away", () => {
    let a = splitGroup(four(), "g1", "row");
    a = moveTab(a, "g2", key("d"), "g1", 0);
    expect(groups(a.layout).map((g) => g.id)).toEqual(["g1"]);
    expect(names(a)).toEqual(["a", "d", "b", "c"]);
  });

  test("the drop goes before a tab left of its middle and after it right of it", () => {
    expect(dropIndex(2, 149, 100, 100)).toBe(2);
    expect(dropIndex(2, 150, 100, 100)).toBe(3);
  });
});

describe("the Editor Tabs settings on opening", () => {
  const open = (area: ReturnType<typeof emptyArea>, path: string, atEnd = false) =>
    openFile(area, "/r", path, { explicit: true, atEnd });
  const paths = (area: ReturnType<typeof emptyArea>) => groups(area.layout)[0].tabs.map((t) => t.path);

  test("a new tab goes after the active one, or last when asked", () => {
    let area = open(open(open(emptyArea(), "a"), "b"), "c");
    area = activate(area, groups(area.layout)[0].id, tabKey({ root: "/r", path: "a" }));
    expect(paths(open(area, "d"))).toEqual(["a", "d", "b", "c"]);
    expect(paths(open(area, "d", true))).toEqual(["a", "b", "c", "d"]);
  });

  test("past the limit the leftmost or the least recently used clean tab goes, never the active or a dirty one", () => {
    let area = emptyArea();
    for (const p of ["a", "b", "c", "d"]) area = open(area, p);
    // b was used last of the older ones: the history has a, b, c, d, then b again.
    area = open(area, "b");
    area = open(area, "e");
    const id = groups(area.layout)[0].id;
    const dirty = (t: { path: string }) => t.path === "a";
    const keys = (ks: string[]) => ks.map((k) => k.split(" ")[1]);
    expect(keys(tabsOverLimit(area, id, 3, "unchanged", dirty))).toEqual(["b", "c"]);
    expect(keys(tabsOverLimit(area, id, 3, "lru", dirty))).toEqual(["c", "d"]);
    expect(tabsOverLimit(area, id, 5, "lru", dirty)).toEqual([]);
  });
});

describe("the tab taking over from a closed one", () => {
  test.each([
    ["right", "c"],
    ["left", "a"],
    // d was shown last before b.
    ["mru", "d"],
  ] as const)("with %s it is %s", (then, want) => {
    let area = emptyArea();
    for (const p of ["a", "b", "c", "d"]) area = openFile(area, "/r", p, { explicit: true, atEnd: true });
    area = openFile(area, "/r", "b", { explicit: true });
    const g = groups(area.layout)[0];
    const next = closeTabs(area, g.id, [tabKey({ root: "/r", path: "b" })], then);
    expect(groups(next.layout)[0].active).toBe(tabKey({ root: "/r", path: want }));
  });
});
