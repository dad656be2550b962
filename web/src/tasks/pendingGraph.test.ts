import { describe, expect, test } from "vitest";
import { columns, cutSummary, layoutPiece, sectionOf, type PendingTask } from "./pendingGraph";

const t = (id: string, dependsOn: string[] = []): PendingTask => ({
  id,
  summary: id,
  status: "todo",
  kind: "development",
  ready: true,
  pending: true,
  blockedBy: [],
  dependsOn,
});

describe("the pending tasks graph", () => {
  test("A, B after A and C after A and B land in columns 0, 1 and 2", () => {
    expect([...columns([t("A"), t("B", ["A"]), t("C", ["A", "B"])])]).toEqual([
      ["A", 0],
      ["B", 1],
      ["C", 2],
    ]);
  });

  test("a cycle ends", () => {
    const c = columns([t("A", ["B"]), t("B", ["A"])]);
    expect(c.size).toBe(2);
  });

  test("nodes are at least 168 wide, apart, inside the graph, and edges join a node's right side to the next one's left", () => {
    const long = "TASK-WITH-A-VERY-LONG-IDENTIFIER-42";
    for (const tasks of [
      [t("A"), t("B", ["A"])],
      [t("A"), t("B", ["A"]), t("C", ["A"]), t("D", ["B", "C"]), t(long, ["A"])],
    ]) {
      const g = layoutPiece(tasks);
      expect(g.nodeWidth).toBeGreaterThanOrEqual(168);
      // Wide enough for every id in full.
      for (const task of tasks) expect(cutSummary(task.id, g.nodeWidth)).toBe(task.id);
      for (const n of g.nodes) {
        expect(n.x).toBeGreaterThan(0);
        expect(n.y).toBeGreaterThan(0);
        expect(n.x + g.nodeWidth).toBeLessThan(g.width);
        expect(n.y + g.nodeHeight).toBeLessThan(g.height);
        for (const other of g.nodes) {
          if (other === n) continue;
          const apart =
            n.x + g.nodeWidth < other.x ||
            other.x + g.nodeWidth < n.x ||
            n.y + g.nodeHeight < other.y ||
            other.y + g.nodeHeight < n.y;
          expect(apart, `${n.task.id} and ${other.task.id}`).toBe(true);
        }
      }
      const at = new Map(g.nodes.map((n) => [n.task.id, n]));
      expect(g.edges.length).toBe(tasks.reduce((sum, task) => sum + task.dependsOn.length, 0));
      for (const e of g.edges) {
        const from = at.get(e.from)!;
        const to = at.get(e.to)!;
        expect(from.x + g.nodeWidth).toBeLessThan(to.x);
        expect(e.path.startsWith(`M${from.x + g.nodeWidth},${from.y + g.nodeHeight / 2} `)).toBe(true);
        expect(e.path.endsWith(` ${to.x},${to.y + g.nodeHeight / 2}`)).toBe(true);
      }
    }
  });

  test("a long summary is cut with an ellipsis", () => {
    expect(cutSummary("x".repeat(40), 168)).toBe(`${"x".repeat(16)}…`);
  });

  test.each([
    ["Implement FEAT-2026-12 §3 now", null],
    ["Write the part of §3.2 about rates", "3.2"],
    ["See FUNDACIONAL §4", null],
    ["As in spec.md par. 5, then par.6", "6"],
  ])("%s names %s", (summary, section) => expect(sectionOf(summary)).toBe(section));
});
