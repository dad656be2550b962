import { describe, expect, test } from "vitest";
import { moveTargets, threadMenu } from "./railMenus";

const labels = (developmentId?: string) =>
  threadMenu({ id: "t1", name: "Rates", developmentId, roots: [] } as never, false)
    .filter((e) => !e.separator)
    .map((e) => (e.separator ? "" : (e.ariaLabel ?? e.label)));

const levelEntry = (roots: { role: string; repo: string }[]) =>
  threadMenu({ id: "t1", name: "Rates", roots } as never, false).find(
    (e) => !e.separator && e.label === "Change the Level…",
  );

describe("the thread menu", () => {
  test("says why Change the Level cannot run without a governance repository", () => {
    expect(levelEntry([{ role: "governed", repo: "/w/app" }])).toMatchObject({
      disabled: true,
      reason: "No governance repository is mounted in this thread",
    });
    expect(levelEntry([{ role: "governance", repo: "/w/gov" }])).toMatchObject({ disabled: false, reason: undefined });
  });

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

describe("Move to Project…", () => {
  const shop = { id: "shop", name: "Shop", open: true };
  const lab = { id: "lab", name: "Lab", open: true };
  const shut = { id: "old", name: "Old", open: false };
  test.each([
    [
      "a thread in no project: every open project",
      null,
      [
        { id: "shop", name: "Shop" },
        { id: "lab", name: "Lab" },
      ],
    ],
    [
      "a thread of Shop: the other open ones and No project",
      shop,
      [
        { id: "lab", name: "Lab" },
        { id: null, name: "No project" },
      ],
    ],
  ])("offers %s", (_what, owner, targets) => {
    expect(moveTargets([shop, lab, shut], owner)).toEqual(targets);
  });
});
