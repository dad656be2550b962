import { describe, expect, it } from "vitest";
import { buildDuration, buildSummaryText, runDuration } from "./texts";

describe("durations", () => {
  it.each([
    [850, "850 ms", "850 ms"],
    [12_345, "12.3 s", "12 s 345 ms"],
    [5_000, "5.0 s", "5 s"],
    [120_000, "2 min 0 s", "2 m"],
    [125_400, "2 min 5 s", "2 m 5 s"],
  ])("%d ms", (ms, run, build) => {
    expect(runDuration(ms)).toBe(run);
    expect(buildDuration(ms)).toBe(build);
  });
});

describe("build summary", () => {
  it.each([
    [{ status: "correcta", errors: 0, warnings: 0, durationMs: 1500 }, "Build completed successfully in 1 s 500 ms"],
    [
      { status: "correcta", errors: 0, warnings: 1, durationMs: 900 },
      "Build completed successfully with 1 warning in 900 ms",
    ],
    [
      { status: "correcta", errors: 0, warnings: 3, durationMs: 60_000 },
      "Build completed successfully with 3 warnings in 1 m",
    ],
    [{ status: "conErrores", errors: 1, warnings: 0, durationMs: 1 }, "Build failed: 1 error"],
    [{ status: "conErrores", errors: 2, warnings: 1, durationMs: 1 }, "Build failed: 2 errors, 1 warning"],
    [{ status: "conErrores", errors: 0, warnings: 0, durationMs: 1 }, "Build failed"],
    [{ status: "cancelada", errors: 0, warnings: 0, durationMs: 1 }, "Build canceled"],
  ])("%o", (summary, expected) => {
    expect(buildSummaryText(summary)).toBe(expected);
  });
});
