import { describe, expect, it } from "vitest";
import { contextPercent, tokenCount, workTime } from "./meters";

describe("meters", () => {
  it.each([
    [999, null],
    [1000, "1s"],
    [61_000, "1m 01s"],
    [3_725_000, "1h 02m"],
  ])("work time %d ms is %s", (ms, shown) => expect(workTime(ms)).toBe(shown));

  it("writes context figures as the bar does", () => {
    expect(contextPercent(150_000, 200_000)).toBe(75);
    expect(contextPercent(300, 200)).toBe(100);
    expect(contextPercent(1, 0)).toBeNull();
    expect([150_000, 200_000, 1_500_000, 2_000_000, 12_300, 12_000, 999].map(tokenCount)).toEqual([
      "150k",
      "200k",
      "1.5M",
      "2M",
      "12.3k",
      "12k",
      "999",
    ]);
  });
});
