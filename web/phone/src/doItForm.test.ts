import { describe, expect, it } from "vitest";
import type { LaunchSets } from "./commands";
import { chosenSet, doIt, doItLoading, doItReady, initialDoIt, type DoItState, type DoItStep } from "./doItForm";

const SETS: LaunchSets = {
  governanceRoot: "/gov",
  sets: [
    { id: "review", roles: [{ role: "reviewer" }] },
    { id: "devops", roles: [{ role: "dev" }, { role: "ops" }] },
    { id: "single", roles: [{ role: "builder" }] },
  ],
} as LaunchSets;
const loaded = doIt(initialDoIt("Build it"), { type: "loaded", sets: SETS, profiles: [{ id: "p1", name: "Claude" }] });

describe("Do It's state", () => {
  it("offers the launchable sets in their order and starts on the single one", () => {
    expect(loaded.sets?.sets.map((s) => s.id)).toEqual(["single", "devops"]);
    expect(loaded.sets?.governanceRoot).toBe("/gov");
    expect(loaded.setId).toBe("single");
    expect(
      doIt(initialDoIt(""), { type: "loaded", sets: { ...SETS, sets: SETS.sets.slice(0, 2) }, profiles: null }),
    ).toMatchObject({
      setId: "devops",
      profiles: [],
    });
    expect(doIt(initialDoIt(""), { type: "loaded", sets: null, profiles: null })).toMatchObject({
      setId: null,
      sets: { sets: [] },
    });
  });

  it.each<[string, Partial<DoItState>, DoItStep, Partial<DoItState>]>([
    ["a set chosen", {}, { type: "set", id: "devops" }, { setId: "devops" }],
    [
      "preselected profiles fill the roles the user left empty",
      { choices: { dev: "mine" } },
      { type: "preselected", answer: { installed: { p1: true }, preselected: { dev: "p1", ops: "p2", qa: null } } },
      { choices: { dev: "mine", ops: "p2" }, installed: { p1: true } },
    ],
    ["no preselection answered", { installed: { p1: true } }, { type: "preselected", answer: null }, { installed: {} }],
    ["the preselection read", {}, { type: "choicesRead", roles: "dev ops" }, { choicesFor: "dev ops" }],
    [
      "a profile chosen",
      { choices: { dev: "a" } },
      { type: "profile", role: "ops", id: "b" },
      { choices: { dev: "a", ops: "b" } },
    ],
    ["the requirement typed", {}, { type: "requirement", text: "x" }, { requirement: "x" }],
    ["a launch clears the last failure", { error: "x" }, { type: "launching" }, { busy: true, error: null }],
    ["a launch failed", { busy: true }, { type: "failed", error: "no" }, { busy: false, error: "no" }],
  ])("%s", (_, before, step, after) => {
    expect(doIt({ ...loaded, ...before }, step)).toMatchObject(after);
  });

  it.each<[string, Partial<DoItState>, boolean, boolean]>([
    // state, loading, ready
    ["nothing read yet", { sets: null }, true, false],
    ["the preselection not read", { choices: { builder: "p1" } }, true, true],
    ["the preselection read", { choicesFor: "builder", choices: { builder: "p1" } }, false, true],
    ["a role without a profile", { choicesFor: "builder" }, false, false],
    ["a blank requirement", { choicesFor: "builder", choices: { builder: "p1" }, requirement: " \n" }, false, false],
    ["a launch under way", { choicesFor: "builder", choices: { builder: "p1" }, busy: true }, false, false],
    ["no set offered", { setId: null }, false, false],
  ])("with %s", (_, over, loading, ready) => {
    const s = { ...loaded, ...over };
    expect(doItLoading(s)).toBe(loading);
    expect(doItReady(s)).toBe(ready);
  });

  it("finds the chosen set", () => {
    expect(chosenSet(loaded)?.id).toBe("single");
    expect(chosenSet({ ...loaded, setId: "gone" })).toBeUndefined();
  });
});
