import { describe, expect, test } from "vitest";
import { recentTime } from "./recentTime";

const NOW = Date.parse("2026-03-10T12:00:00Z");
const ago = (ms: number) => new Date(NOW - ms).toISOString();
const H = 3_600_000;

describe("recent time", () => {
  test.each([
    [ago(59 * 60_000), "just now"],
    [ago(H), "1 h ago"],
    [ago(23.4 * H), "23 h ago"],
    [ago(24 * H), "1 d ago"],
    [ago(29.4 * 24 * H), "29 d ago"],
    ["not a time", ""],
    [undefined, ""],
  ])("%s reads %j", (at, shown) => {
    expect(recentTime(at, NOW)).toBe(shown);
  });

  test("thirty days or more show the local date", () => {
    const at = ago(30 * 24 * H);
    expect(recentTime(at, NOW)).toBe(new Date(Date.parse(at)).toLocaleDateString());
  });
});
