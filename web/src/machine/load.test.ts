import { describe, expect, test } from "vitest";
import { machineLoadParams, sampleToShow, validSample } from "./load";

describe("machine load", () => {
  test.each([
    ["valid", { cpuPercent: 12.6, memUsedBytes: 3 * 1024 ** 3, memTotalBytes: 16 * 1024 ** 3 }, true],
    ["total 0", { cpuPercent: 1, memUsedBytes: 0, memTotalBytes: 0 }, false],
    ["NaN cpu", { cpuPercent: NaN, memUsedBytes: 1, memTotalBytes: 2 }, false],
    ["infinite used", { cpuPercent: 1, memUsedBytes: Infinity, memTotalBytes: 2 }, false],
    ["text", { cpuPercent: "1", memUsedBytes: 1, memTotalBytes: 2 }, false],
    ["null", null, false],
  ])("%s sample", (_name, payload, ok) => {
    expect(validSample(payload) !== null).toBe(ok);
  });

  test("cpu is rounded, memory in GiB with one decimal", () => {
    expect(
      machineLoadParams({ cpuPercent: 12.5, memUsedBytes: 3.25 * 1024 ** 3, memTotalBytes: 15.96 * 1024 ** 3 }),
    ).toEqual({ cpu: 13, used: "3.3", total: "16.0" });
  });

  const GIB = 1024 ** 3;
  const shown = { cpuPercent: 12.4, memUsedBytes: 3.02 * GIB, memTotalBytes: 16 * GIB };
  test.each([
    ["the same figures", { cpuPercent: 11.6, memUsedBytes: 3.04 * GIB, memTotalBytes: 16 * GIB }, false],
    ["the same sample", { ...shown }, false],
    ["another cpu figure", { cpuPercent: 12.6, memUsedBytes: 3.02 * GIB, memTotalBytes: 16 * GIB }, true],
    ["more memory used", { cpuPercent: 12.4, memUsedBytes: 3.06 * GIB, memTotalBytes: 16 * GIB }, true],
    ["another total", { cpuPercent: 12.4, memUsedBytes: 3.02 * GIB, memTotalBytes: 8 * GIB }, true],
  ])("a sample with %s is shown: %s", (_name, sample, drawn) => {
    expect(sampleToShow(shown, sample)).toBe(drawn ? sample : shown);
  });

  test("the first sample is shown", () => {
    expect(sampleToShow(null, shown)).toBe(shown);
  });
});
