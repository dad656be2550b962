import { describe, expect, test } from "vitest";
import { threadMenu } from "./ThreadRail";

const labels = (developmentId?: string) =>
  threadMenu({ id: "t1", name: "Rates", developmentId, roots: [] } as never, false, [])
    .filter((e) => !e.separator)
    .map((e) => (e.separator ? "" : (e.ariaLabel ?? e.label)));

describe("the thread menu", () => {
  test.each([
    ["a thread of a development", "d1"],
    ["a thread of no development", undefined],
  ])("offers the three pending views for %s", (_what, developmentId) => {
    const shown = labels(developmentId);
    for (const want of [
      "Show the pending development tasks of Rates",
      "Show the pending governance tasks of Rates",
      "Show all the pending tasks of Rates, of both classes, as a graph",
    ])
      expect(shown).toContain(want);
  });
});
