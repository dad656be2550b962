import { describe, expect, test } from "vitest";
import { text } from "../i18n";
import { DEGRADATIONS, degradationKey, forgetKeptLease, keptLeases, noteKeptLease } from "./worker";

describe("the kept leases", () => {
  test("a chainLeaseKept refusal is kept by its worktree, anything else is not", () => {
    keptLeases.set({});
    const kept = {
      kind: "chainLeaseKept",
      message: "a run of T-1 did not finish",
      data: { path: "/w/t", task: "T-1", record: "/w/t/.drovik/runs/r1" },
    };
    expect(noteKeptLease(kept)).toBe(true);
    expect(noteKeptLease({ kind: "chainLeaseLive", message: "m", data: { path: "/w/u", task: "T-2" } })).toBe(false);
    expect(noteKeptLease({ kind: "chainLeaseKept", message: "m", data: {} })).toBe(false);
    expect(noteKeptLease("plain text")).toBe(false);
    expect(keptLeases.get()).toEqual({ "/w/t": { worktree: "/w/t", task: "T-1", record: "/w/t/.drovik/runs/r1" } });
    forgetKeptLease("/w/t");
    expect(keptLeases.get()).toEqual({});
  });

  test("every degradation name has a text and an unknown one is shown as it came", () => {
    for (const name of DEGRADATIONS) {
      const key = degradationKey(name);
      expect(key).toBe(`drovik.degradation.${name}`);
      expect(text(key ?? "")).not.toBe(key);
    }
    expect(degradationKey("somethingNew")).toBeNull();
  });
});
