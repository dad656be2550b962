import { describe, expect, it } from "vitest";
import { effectiveRoots, resetAvailability } from "./reset";

const governed = { repo: "/r", worktree: "/p/.worktrees/r/t", role: "governed" };
const governance = { repo: "/g", worktree: "/p/.worktrees/g/t", role: "governance" };

describe("reset availability", () => {
  it.each([
    ["no thread", null, [], { ok: false, reason: "reset.whyNoThread" }],
    ["no governed root", { id: "t", name: "t" }, [governance], { ok: false, reason: "reset.whyNoGoverned" }],
    [
      "two governed roots",
      { id: "t", name: "t" },
      [governed, { ...governed, worktree: "/x" }],
      { ok: false, reason: "reset.whyManyGoverned" },
    ],
    ["one governed root", { id: "t", name: "t" }, [governance, governed], { ok: true, worktree: governed.worktree }],
  ])("%s", (_, thread, roots, expected) => {
    expect(resetAvailability(thread, roots)).toEqual(expected);
  });

  // Each reason in its place: a thread blocked for several shows the first.
  it.each([
    ["the model unreadable", { modelUnreadable: true, roleNotGoverned: true, live: true }, [], "reset.whyNoModel"],
    ["a role that writes no governed worktree", { roleNotGoverned: true, live: true }, [], "reset.whyNotGoverned"],
    ["no governed root before a live execution", { live: true }, [governance], "reset.whyNoGoverned"],
    ["a live execution", { live: true }, [governed], "reset.whyLive"],
  ])("%s", (_, facts, roots, reason) => {
    expect(resetAvailability({ id: "t", name: "t" }, roots, facts)).toEqual({ ok: false, reason });
  });

  it("takes the development's roots for a development's thread", () => {
    const thread = { id: "t", name: "t", developmentId: "d", roots: [governance] };
    expect(effectiveRoots(thread, [{ id: "d", roots: [governed] }])).toEqual([governed]);
    expect(effectiveRoots(thread, [])).toEqual([governance]);
  });
});
