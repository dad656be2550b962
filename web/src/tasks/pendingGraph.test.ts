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

  test("nodes are at least 168 wide and edges join the sides", () => {
    const g = layoutPiece([t("A"), t("B", ["A"])]);
    expect(g.nodeWidth).toBe(168);
    expect(g.nodes[1].x).toBe(24 + 168 + 42);
    expect(g.edges[0].path.startsWith(`M${24 + 168},${22 + 46}`)).toBe(true);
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
