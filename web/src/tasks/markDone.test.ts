import { describe, expect, it } from "vitest";
import { markDoneText } from "./markDone";

describe("mark done outcomes", () => {
  it("reports a task main already had and a proposal", () => {
    expect(markDoneText("T-1", { ok: true, value: { outcome: "alreadyDone" } }).lead).toMatch(
      /^main already had T-1 in done/,
    );
    const proposed = markDoneText("T-1", {
      ok: true,
      value: { outcome: "proposed", branch: "gov/done-T-1", proposal: "https://x/1" },
    });
    expect(proposed.lead).toBe("A proposal was opened for T-1, from the branch gov/done-T-1. The tool said:");
    expect(proposed.detail).toBe("https://x/1");
  });

  it("names the step a stopped chain left, with its folder", () => {
    const stopped = markDoneText("T-1", {
      ok: false,
      error: {
        kind: "taskDoneStopped",
        message: "push refused",
        leftBehind: [],
        data: { step: "push", worktree: "/tmp/w" },
      },
    });
    expect(stopped.lead).toBe(
      "The «mark done» chain for T-1 stopped at the push step, and what it had already done was NOT undone. The core said:",
    );
    expect(stopped.detail).toBe("push refused");
    expect(stopped.left).toBe("/tmp/w");
  });

  it.each([
    ["taskDoneEngine", /^The engine could not record T-1 as done/],
    ["gitError", /did not get as far as its commit/],
    ["ioError", /^disk full$/],
  ])("words the error kind %s", (kind, lead) => {
    expect(
      markDoneText("T-1", { ok: false, error: { kind, message: "disk full", leftBehind: [], data: {} } }).lead,
    ).toMatch(lead);
  });
});
