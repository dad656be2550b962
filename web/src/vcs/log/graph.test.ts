import { describe, expect, it } from "vitest";
import {
  buildGraph,
  collapseLinear,
  emptyGraph,
  extendGraph,
  longEdgeCuts,
  type GraphCommit,
  type GraphRow,
} from "./graph";

const c = (key: string, ...parents: string[]): GraphCommit => ({ key, parents });

// "lane colour | up edges | down edges", edges as from>to.
function show(rows: GraphRow[]): string[] {
  const e = (list: GraphRow["up"]) => list.map((x) => `${x.from}>${x.to}`).join(" ");
  return rows.map((r) => `${r.lane} c${r.colour} | ${e(r.up)} | ${e(r.down)} | w${r.width}`);
}

// A main line with `n` feature branches, each two commits long and merged back in turn, newest first.
function manyBranches(n: number): GraphCommit[] {
  const list: GraphCommit[] = [];
  for (let i = n; i >= 1; i--) {
    list.push(c(`m${i}`, i > 1 ? `m${i - 1}` : "root", `f${i}b`));
  }
  // The feature commits come after all merges: many lanes are open at once.
  for (let i = n; i >= 1; i--) {
    list.push(c(`f${i}b`, `f${i}a`));
    list.push(c(`f${i}a`, "root"));
  }
  list.push(c("root"));
  return list;
}

describe("lane graph", () => {
  it("keeps a linear history in one lane and one colour", () => {
    expect(show(buildGraph([c("c", "b"), c("b", "a"), c("a")]))).toEqual([
      "0 c0 |  | 0>0 | w1",
      "0 c0 | 0>0 | 0>0 | w1",
      "0 c0 | 0>0 |  | w1",
    ]);
  });

  it("opens a lane with a new colour for a merged branch and joins it at the common parent", () => {
    expect(show(buildGraph([c("m", "a", "b"), c("b", "a"), c("a")]))).toEqual([
      "0 c0 |  | 0>0 0>1 | w2",
      "1 c1 | 0>0 1>1 | 0>0 1>1 | w2",
      "0 c0 | 0>0 1>0 |  | w2",
    ]);
  });

  it("draws a criss-cross merge with a further parent joining the lane that already expects it", () => {
    const rows = buildGraph([c("m1", "x", "y"), c("m2", "y", "x"), c("x", "b"), c("y", "b"), c("b")]);
    expect(show(rows)).toEqual([
      "0 c0 |  | 0>0 0>1 | w2",
      "2 c2 | 0>0 1>1 | 0>0 1>1 2>2 2>0 | w3",
      "0 c0 | 0>0 1>1 2>2 | 1>1 2>2 0>0 | w3",
      "1 c1 | 0>0 1>1 2>1 | 0>0 1>1 | w3",
      "0 c0 | 0>0 1>0 |  | w2",
    ]);
  });

  it("never reuses a colour and reuses the first empty slot", () => {
    const list = manyBranches(12);
    const rows = buildGraph(list);
    // Walked one commit at a time: a colour whose lanes all closed never comes back.
    let state = emptyGraph();
    const closed = new Set<number>();
    for (const commit of list) {
      const before = new Set(state.lanes.flatMap((l) => (l ? [l.colour] : [])));
      state = extendGraph(state, [commit]).state;
      const after = new Set(state.lanes.flatMap((l) => (l ? [l.colour] : [])));
      for (const colour of after) expect(closed.has(colour)).toBe(false);
      for (const colour of before) if (!after.has(colour)) closed.add(colour);
    }
    expect(closed.size).toBeGreaterThan(12);
    // Twelve merges open twelve feature lanes beside the main one.
    expect(Math.max(...rows.map((r) => r.width))).toBe(13);
    // The root closes every lane.
    const last = rows[rows.length - 1];
    expect(last.down).toEqual([]);
    expect(last.up.every((e) => e.to === 0)).toBe(true);
    // A feature's first commit sits where its merge left its lane.
    rows.forEach((r) => expect(r.lane).toBeLessThan(r.width));
  });

  it("gives the same rows when the commits arrive in pages, whatever the page boundaries", () => {
    const fixtures = [
      manyBranches(9),
      [c("m1", "x", "y"), c("m2", "y", "x"), c("x", "b"), c("y", "b"), c("b")],
      [c("h", "g", "e"), c("g", "f"), c("e", "d"), c("f", "d", "c"), c("d", "a"), c("c", "a"), c("a")],
    ];
    for (const list of fixtures) {
      const whole = buildGraph(list);
      for (let split = 1; split < list.length; split++) {
        const first = extendGraph(emptyGraph(), list.slice(0, split));
        const second = extendGraph(first.state, list.slice(split));
        expect([...first.rows, ...second.rows]).toEqual(whole);
      }
      // Three pages as well, the lanes of both earlier pages carried.
      const a = extendGraph(emptyGraph(), list.slice(0, 2));
      const b = extendGraph(a.state, list.slice(2, 4));
      const rest = extendGraph(b.state, list.slice(4));
      expect([...a.rows, ...b.rows, ...rest.rows]).toEqual(whole);
    }
  });

  it("does not change the lanes it is given", () => {
    const first = extendGraph(emptyGraph(), [c("m", "a", "b")]);
    const frozen = JSON.stringify(first.state);
    extendGraph(first.state, [c("b", "a"), c("a")]);
    expect(JSON.stringify(first.state)).toBe(frozen);
  });
});

// A merge whose second parent waits in lane 1 while `n` commits of the main line pass.
function straightFor(n: number): GraphCommit[] {
  const list = [c("h", "p1", "z")];
  for (let i = 1; i <= n; i++) list.push(c(`p${i}`, i < n ? `p${i + 1}` : "z"));
  list.push(c("z"));
  return list;
}

describe("long edges", () => {
  it("draws a lane straight for 29 rows whole", () => {
    const cuts = longEdgeCuts(buildGraph(straightFor(29)));
    expect(cuts.hidden.size).toBe(0);
    expect(cuts.arrowDown.size).toBe(0);
    expect(cuts.arrowUp.size).toBe(0);
  });

  it("cuts a lane straight for 30 rows, keeping 2 rows at each end with arrows", () => {
    const cuts = longEdgeCuts(buildGraph(straightFor(30)));
    // The straight rows are 1..30: rows 1 and 2 and rows 29 and 30 stay.
    expect([...cuts.hidden.keys()].sort((a, b) => a - b)).toEqual(Array.from({ length: 26 }, (_, i) => i + 3));
    for (const set of cuts.hidden.values()) expect([...set]).toEqual([1]);
    expect([...cuts.arrowDown.entries()]).toEqual([[2, [1]]]);
    expect([...cuts.arrowUp.entries()]).toEqual([[29, [1]]]);
  });
});

describe("linear-branch collapse", () => {
  it("hides commits with one parent and one child and dashes the edges that skip them", () => {
    const list = [
      { ...c("m", "c", "f"), hasRefs: true, isHead: true },
      { ...c("c", "b"), hasRefs: false, isHead: false },
      { ...c("f", "e"), hasRefs: false, isHead: false },
      { ...c("e", "b"), hasRefs: false, isHead: false },
      { ...c("b", "a"), hasRefs: false, isHead: false },
      { ...c("a"), hasRefs: false, isHead: false },
    ];
    const { shown, hidden } = collapseLinear(list);
    expect([...hidden].sort()).toEqual(["c", "e", "f"]);
    expect(shown.map((x) => [x.key, x.parents, x.dashedParents])).toEqual([
      ["m", ["b", "b"], [true, true]],
      ["b", ["a"], [false]],
      ["a", [], []],
    ]);
    const rows = buildGraph(shown);
    expect(rows[0].down.every((e) => e.dashed)).toBe(true);
    expect(rows[1].down.every((e) => !e.dashed)).toBe(true);
  });

  it("keeps a commit with refs or a head, and one whose child is not loaded", () => {
    const list = [
      { ...c("t", "s"), hasRefs: true, isHead: false },
      { ...c("s", "r"), hasRefs: false, isHead: true },
      { ...c("r", "q"), hasRefs: false, isHead: false },
    ];
    const { hidden } = collapseLinear(list);
    // r has one parent and one child (s): hidden; t has no child in the list.
    expect([...hidden]).toEqual(["r"]);
  });
});
