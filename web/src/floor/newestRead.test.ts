import { describe, expect, test } from "vitest";
import { newestRead } from "./newestRead";

describe("newestRead", () => {
  test("only the read begun last stands, whatever order the answers come in", () => {
    const read = newestRead();
    const first = read();
    expect(first()).toBe(true);
    const second = read();
    // The first answers after the second was asked for: dropped, and stays dropped.
    expect(first()).toBe(false);
    expect(second()).toBe(true);
    const third = read();
    expect([first(), second(), third()]).toEqual([false, false, true]);
  });

  test("each key keeps its own newest read", () => {
    const read = newestRead<string>();
    const a1 = read("a");
    const b1 = read("b");
    const a2 = read("a");
    expect([a1(), b1(), a2()]).toEqual([false, true, true]);
    const b2 = read("b");
    expect([b1(), b2(), a2()]).toEqual([false, true, true]);
  });

  test("two guards never overtake each other's reads", () => {
    const one = newestRead();
    const other = newestRead();
    const mine = one();
    other();
    expect(mine()).toBe(true);
  });
});
