import { describe, expect, test } from "vitest";
import { closeConfirmedProject, closeOnce, type ProjectCloseDeps } from "./projectClose";

const appError = (kind: string, data: Record<string, unknown> = {}) => ({ kind, message: kind, leftBehind: [], data });
const shop = { id: "p1", name: "Shop" };

// Each close call answers the next of `answers` (an error to throw, or null for success).
function deps(answers: unknown[], endLive = true) {
  const calls: string[] = [];
  const next = async (what: string) => {
    calls.push(what);
    const a = answers.shift();
    if (a) throw a;
  };
  const d: ProjectCloseDeps = {
    closeWindow: (confirmLive) => next(`window ${confirmLive}`),
    closeProject: (id, confirmLive) => next(`project ${id} ${confirmLive}`),
    askToQuit: () => calls.push("quit?"),
    askEndLive: async (live) => (calls.push(`live? ${live.join(",")}`), endLive),
    showError: (e) => calls.push(`error ${(e as { kind: string }).kind}`),
  };
  return { d, calls };
}

describe("closing a project", () => {
  test.each([
    ["its own window closes", true, [null], true, ["window false"], "closed"],
    ["another project closes alone", false, [null], true, ["project p1 false"], "closed"],
    ["the only window asks to quit", true, [appError("lastWindow")], true, ["window false", "quit?"], "quitAsked"],
    [
      "live work ended on request, then closed",
      true,
      [appError("projectLive", { live: ["agent of Rates"] }), null],
      true,
      ["window false", "live? agent of Rates", "window true"],
      "closed",
    ],
    [
      "live work kept: nothing more",
      false,
      [appError("projectLive", { live: ["a"] })],
      false,
      ["project p1 false", "live? a"],
      "cancelled",
    ],
    [
      "a second refusal for live work is shown",
      true,
      [appError("projectLive"), appError("projectLive")],
      true,
      ["window false", "live? ", "window true", "error projectLive"],
      "failed",
    ],
    [
      "lastWindow from another project's close is a failure",
      false,
      [appError("lastWindow")],
      true,
      ["project p1 false", "error lastWindow"],
      "failed",
    ],
  ])("%s", async (_, own, answers, endLive, expected, outcome) => {
    const { d, calls } = deps([...answers], endLive);
    expect(await closeConfirmedProject(shop, own, d)).toBe(outcome);
    expect(calls).toEqual(expected);
  });

  test("a second close of the same project while one runs does nothing", async () => {
    let release: () => void = () => undefined;
    const first = closeOnce(shop, () => new Promise((r) => (release = () => r("closed"))));
    expect(await closeOnce(shop, async () => "closed")).toBe("alreadyClosing");
    release();
    expect(await first).toBe("closed");
    expect(await closeOnce(shop, async () => "cancelled")).toBe("cancelled");
  });
});
