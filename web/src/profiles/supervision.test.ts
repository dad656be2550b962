import { describe, expect, test } from "vitest";
import type { SetupStepStatus, WaitingSetupStatus } from "./api";
import { needsRepair } from "./supervision";

const step = (satisfied: boolean, installed: boolean): SetupStepStatus => ({
  describe: "Añadir lo nuestro a ~/.claude/settings.json, conservando el resto",
  satisfied,
  installed,
  path: "/home/u/.claude/settings.json",
});
const status = (steps: SetupStepStatus[]): WaitingSetupStatus => ({ profileReady: true, steps, verified: "no" });

describe("the repair notice of a profile's watching", () => {
  test.each([
    ["never installed", [step(false, false)], false],
    ["installed, then damaged", [step(false, true)], true],
    ["installed and whole", [step(true, true)], false],
    ["one step of two damaged", [step(true, true), step(false, true)], true],
    ["one step whole, one never applied", [step(true, true), step(false, false)], true],
  ])("%s", (_, steps, raised) => {
    expect(needsRepair(status(steps))).toBe(raised);
  });
});
