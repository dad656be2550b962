import { describe, expect, test } from "vitest";
import type { Diagnosis } from "./api";
import { proposalText, retakeBadge, startFailure, withRetake, withState, type RetakeRegistry } from "./retakes";

const diagnosis = (over: Partial<Diagnosis> = {}): Diagnosis => ({
  ordinal: 4,
  task: "T-1",
  form: "new_run",
  outcome: "ESCALATED",
  iterations: 3,
  declared: true,
  findings: [],
  repairs: [],
  proposals: [
    { severity: "major", criterion: "C-0", summary: "s0", approvedBy: null },
    { severity: "blocker", criterion: "C-1", summary: "s1", approvedBy: null },
  ],
  blockingProposals: true,
  work: { branchCommits: [], bundle: null, notCarried: null },
  count: 1,
  cause: "no convergence",
  ...over,
});

describe("the retake registry", () => {
  test("a retake_changed for a retake that is no longer its task's current one is ignored", () => {
    const empty: RetakeRegistry = { byTask: {}, byId: {} };
    let reg = withRetake(empty, "T-1", { id: "r1", state: "reparando" }, diagnosis());
    expect(reg.byTask["T-1"]).toEqual({
      id: "r1",
      state: "reparando",
      criterion: "C-1",
      cause: "no convergence",
      count: 1,
    });
    reg = withRetake(reg, "T-1", { id: "r2", state: "reparando" }, diagnosis({ proposals: [] }));
    expect(withState(reg, "r1", "abandonada")).toBe(reg);
    expect(withState(reg, "unknown", "lanzada")).toBe(reg);
    expect(withState(reg, "r2", "lanzada").byTask["T-1"].state).toBe("lanzada");
  });

  test.each([
    ["reparando", "Repairing", "info"],
    ["esperando_aprobacion", "Waiting for approval: C-1", "info"],
    ["lanzada", "Relaunched (1 of 2)", "info"],
    ["parada_por_tope", "Stopped at the limit", "info"],
    ["abandonada", "Abandoned: no convergence", "error"],
  ])("the wire state %s reads %s", (state, label, tone) => {
    expect(retakeBadge({ id: "r", state, criterion: "C-1", cause: "no convergence", count: 1 })).toEqual({
      label,
      tone,
    });
  });

  test("an unknown state shows no badge; an absent criterion or cause reads Not declared", () => {
    expect(retakeBadge({ id: "r", state: "otra", criterion: null, cause: null, count: 0 })).toBeNull();
    expect(retakeBadge({ id: "r", state: "abandonada", criterion: null, cause: null, count: 0 })?.label).toBe(
      "Abandoned: Not declared",
    );
  });

  test("start failures: the retake kinds have their texts, governedRootMissing its own", () => {
    const err = (kind: string) => ({ kind, message: "m" });
    expect(startFailure(err("retakeBusy"))).toBe("That task is already being retaken. Wait for its retake to finish.");
    expect(startFailure(err("retakeNotRetakeable"))).toBe(
      "That run ended APPROVED, and an approved run is not retaken.",
    );
    expect(startFailure(err("governedRootMissing"))).not.toBe("m");
    expect(startFailure(err("governedRootMissing"))).toMatch(/governed/i);
  });

  test("an approved blocker is listed as a plain proposal", () => {
    expect(proposalText({ severity: "blocker", criterion: "C", summary: "s", approvedBy: "ana" })).toBe(
      "C (blocker) — s",
    );
    expect(proposalText({ severity: "blocker", criterion: "C", summary: "s", approvedBy: null })).toMatch(
      /holds the new run$/,
    );
  });
});
