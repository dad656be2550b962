import { afterEach, describe, expect, it } from "vitest";
import type { Topology } from "../projects/api";
import { NO_MOVES } from "./progress";
import { menuState, moves } from "./store";

const topology = (fields: Partial<Topology>): Topology => ({
  governanceRoot: "/w/gov",
  path: "/w/gov/topology.yaml",
  present: true,
  ...fields,
});

describe("the project menu's entries", () => {
  afterEach(() => moves.set(NO_MOVES));

  it("follow the residence, and neither is offered without a governance repository or a topology", () => {
    const cases: [Topology | null | undefined, { moveEnabled: boolean; backEnabled: boolean }][] = [
      [topology({ residence: "github" }), { moveEnabled: true, backEnabled: false }],
      [topology({ residence: "stellwort" }), { moveEnabled: false, backEnabled: true }],
      [topology({ declared: "elsewhere" }), { moveEnabled: false, backEnabled: false }],
      [topology({ residence: "github", governanceRoot: "" }), { moveEnabled: false, backEnabled: false }],
      [null, { moveEnabled: false, backEnabled: false }],
      [undefined, { moveEnabled: false, backEnabled: false }],
    ];
    for (const [given, expected] of cases) expect(menuState(given)).toEqual({ ...expected, running: false });
  });

  it("shows a move over the root as running until it finishes", () => {
    const running = { operationId: "op", lines: [], running: true, outcome: null, failedStep: null };
    moves.set({ roots: { "/w/gov": running }, held: {} });
    expect(menuState(topology({ residence: "github" }))).toEqual({
      moveEnabled: false,
      running: true,
      backEnabled: false,
    });
    moves.set({ roots: { "/w/gov": { ...running, running: false, outcome: "waiting" } }, held: {} });
    expect(menuState(topology({ residence: "github" })).moveEnabled).toBe(true);
  });
});
