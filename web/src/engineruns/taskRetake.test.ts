import { describe, expect, test } from "vitest";
import type { RunRecord } from "./api";
import { latestEndedRun } from "./taskRetake";

const run = (ordinal: number, over: Partial<RunRecord> = {}): RunRecord => ({
  ordinal,
  threadId: "t",
  kind: "drovik",
  exitCode: 1,
  identifier: "T-1",
  ...over,
});

describe("the run a pending task's retake diagnoses", () => {
  test("is the ended engine run over its identifier with the greatest ordinal", () => {
    const runs = [
      run(3),
      run(7),
      run(9, { exitCode: undefined }),
      run(8, { kind: "test" }),
      run(10, { identifier: "T-2" }),
      run(5, { exitCode: null }),
    ];
    expect(latestEndedRun(runs, "T-1")?.ordinal).toBe(7);
    expect(latestEndedRun(runs, "T-2")?.ordinal).toBe(10);
    expect(latestEndedRun(runs, "T-3")).toBeUndefined();
  });
});
