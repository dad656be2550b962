import { describe, expect, it } from "vitest";
import type { MoveStepEvent } from "./api";
import { documentGroup, movesReducer, NO_MOVES, progressEntries, refusalText, type MovesState } from "./progress";

const ROOT = "/w/gov";
const step = (operationId: string, fields: Partial<MoveStepEvent>) => ({
  type: "event" as const,
  event: { kind: "step" as const, event: { root: ROOT, operationId, step: "identity", outcome: "started", ...fields } },
});
const finished = (operationId: string, outcome: string, failedStep?: string) => ({
  type: "event" as const,
  event: { kind: "finished" as const, event: { root: ROOT, operationId, outcome, failedStep } },
});
const run = (...actions: Parameters<typeof movesReducer>[1][]): MovesState => actions.reduce(movesReducer, NO_MOVES);

describe("the progress of a move", () => {
  it("applies the events that came before the start's answer, in arrival order, and drops other operations'", () => {
    const state = run(
      { type: "starting", ticket: "t1" },
      step("op-1", { step: "identity", outcome: "started" }),
      step("op-other", { step: "secret", outcome: "ok" }),
      step("op-1", { step: "identity", outcome: "ok", detail: "known" }),
      step("op-1", { step: "clientToken", outcome: "started" }),
      { type: "started", ticket: "t1", root: ROOT, operationId: "op-1" },
      step("op-1", { step: "clientToken", outcome: "ok" }),
      step("op-other", { step: "verify", outcome: "ok" }),
      finished("op-other", "moved"),
    );
    const progress = state.roots[ROOT];
    expect(progress.lines.map((l) => [l.step, l.outcome, l.detail])).toEqual([
      ["identity", "ok", "known"],
      ["clientToken", "ok", undefined],
    ]);
    expect(progress.running).toBe(true);
    expect(state.held).toEqual({});
  });

  it("ignores events of an operation no start is waiting for, and a failed start leaves nothing", () => {
    expect(run(step("op-1", {}))).toEqual(NO_MOVES);
    expect(run({ type: "starting", ticket: "t1" }, step("op-1", {}), { type: "startFailed", ticket: "t1" })).toEqual(
      NO_MOVES,
    );
  });

  it("keys document and job lines by their path and replaces a line in place", () => {
    const state = run(
      { type: "starting", ticket: "t" },
      { type: "started", ticket: "t", root: ROOT, operationId: "op" },
      step("op", { step: "document", outcome: "started", path: "a.md" }),
      step("op", { step: "document", outcome: "started", path: "b.md" }),
      step("op", { step: "document", outcome: "ok", path: "a.md", detail: "created" }),
      step("op", { step: "job", outcome: "ok", path: "x.yml" }),
      step("op", { step: "job", outcome: "ok", path: "y.py" }),
      finished("op", "failed", "integration"),
    );
    const progress = state.roots[ROOT];
    expect(progress.lines.map((l) => `${l.step} ${l.path} ${l.outcome}`)).toEqual([
      "document a.md ok",
      "document b.md started",
      "job x.yml ok",
      "job y.py ok",
    ]);
    expect([progress.running, progress.outcome, progress.failedStep]).toEqual([false, "failed", "integration"]);
  });

  it("replaces the root's lines when the move starts again", () => {
    const state = run(
      { type: "starting", ticket: "t1" },
      { type: "started", ticket: "t1", root: ROOT, operationId: "op-1" },
      step("op-1", { step: "clientToken", outcome: "waiting" }),
      finished("op-1", "waiting"),
      { type: "starting", ticket: "t2" },
      { type: "started", ticket: "t2", root: ROOT, operationId: "op-2" },
      step("op-1", { step: "verify", outcome: "ok" }),
    );
    expect(state.roots[ROOT]).toEqual({
      operationId: "op-2",
      lines: [],
      running: true,
      outcome: null,
      failedStep: null,
    });
  });

  it("collapses more than 20 documents to the failed ones behind a count of those that succeeded", () => {
    const lines = Array.from({ length: 25 }, (_, i) => ({
      key: `document:${i}`,
      step: "document",
      outcome: i === 3 || i === 17 ? "failed" : "ok",
      path: `d${i}.md`,
    }));
    const collapsed = documentGroup(lines, false);
    expect(collapsed.shown.map((l) => l.path)).toEqual(["d3.md", "d17.md"]);
    expect([collapsed.ok, collapsed.total, collapsed.collapsible]).toEqual([23, 25, true]);
    expect(documentGroup(lines, true).shown).toHaveLength(25);
    expect(documentGroup(lines.slice(0, 20), false)).toMatchObject({ collapsible: false, total: 20 });
    expect(documentGroup(lines.slice(0, 20), false).shown).toHaveLength(20);
  });

  it("groups the document lines where the first of them arrived", () => {
    const line = (step: string, path?: string) => ({ key: `${step}${path ?? ""}`, step, outcome: "ok", path });
    const entries = progressEntries([line("history"), line("document", "a"), line("job", "j"), line("document", "b")]);
    expect(entries.map((e) => (e.kind === "line" ? e.line.step : `documents ${e.lines.length}`))).toEqual([
      "history",
      "documents 2",
      "job",
    ]);
  });

  it("words a refusal code it knows and shows another as it was sent", () => {
    expect(refusalText("token-revoked")).toBe("The server revoked this token.");
    expect(refusalText("principal-unassigned")).toBe("No principal is assigned to the client token yet.");
    expect(refusalText("quota-exceeded")).toBe("quota-exceeded");
    expect(refusalText("toString")).toBe("toString");
  });
});
