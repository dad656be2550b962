import { describe, expect, it } from "vitest";
import {
  cherryPickOrder,
  commandText,
  initialRebasePlan,
  moveEntry,
  planChangesNothing,
  planProblems,
  revertOrder,
  rewriteRange,
  selectConflicts,
  squashMessage,
  squashPlan,
  typedRevisionProblem,
  type PlanCommit,
  type RebaseEntry,
} from "./plan";

// Commits oldest first; each one's parent is the one before it.
function chain(subjects: readonly string[]): PlanCommit[] {
  return subjects.map((summary, i) => ({
    id: `${String(i + 1).repeat(8)}${"a".repeat(32)}`.slice(0, 40),
    parents: i === 0 ? [] : [`${String(i).repeat(8)}${"a".repeat(32)}`.slice(0, 40)],
    summary,
    message: `${summary}\n`,
    timeMs: 1_700_000_000_000 + i * 1000,
  }));
}

const actions = (plan: RebaseEntry[], commits: PlanCommit[]) =>
  plan.map((e) => `${e.action} ${commits.find((c) => c.id === e.commit)!.summary}`);

describe("history plans", () => {
  it("puts fixup! and squash! commits after their targets, chains followed to the first target", () => {
    const commits = chain([
      "add parser",
      "add lexer",
      "fixup! add parser",
      "squash! add lexer",
      "fixup! fixup! add parser",
      "docs",
    ]);
    // A target named by an id prefix of at least four characters; shorter prefixes are ignored.
    commits.push({
      ...chain(["x"])[0],
      id: "7777777aaaa",
      parents: [commits[5].id],
      summary: "fixup! 2222",
      message: "fixup! 2222\n",
    });
    commits.push({
      ...chain(["x"])[0],
      id: "8888888aaaa",
      parents: [commits[6].id],
      summary: "squash! 222",
      message: "squash! 222\n",
    });
    expect(actions(initialRebasePlan(commits), commits)).toEqual([
      "pick add parser",
      "fixup fixup! add parser",
      "fixup fixup! fixup! add parser",
      "pick add lexer",
      "squash squash! add lexer",
      "fixup fixup! 2222",
      "pick docs",
      "pick squash! 222",
    ]);
  });

  it("leaves a fixup! commit whose target is not earlier in the range as a pick", () => {
    const commits = chain(["fixup! elsewhere", "one"]);
    expect(actions(initialRebasePlan(commits), commits)).toEqual(["pick fixup! elsewhere", "pick one"]);
  });

  it("squashes the second and fourth of five: the fourth follows the second, the third after them", () => {
    const five = chain(["c1", "c2", "c3", "c4", "c5"]);
    const range = rewriteRange(five.slice().reverse().slice(0, 4), five[1].id);
    if (typeof range === "string") throw new Error(range);
    expect(range.base).toBe(five[0].id);
    const selected = new Set([five[1].id, five[3].id]);
    expect(squashMessage(range.commits, selected)).toBe("c2\n\nc4");
    const plan = squashPlan(range.commits, selected, "c2 and c4");
    expect(plan.map((e) => [e.commit, e.action, e.message])).toEqual([
      [five[1].id, "pick", null],
      [five[3].id, "squash", "c2 and c4"],
      [five[2].id, "pick", null],
      [five[4].id, "pick", null],
    ]);
  });

  it("cherry-picks oldest first and reverts newest first whatever order they were selected in", () => {
    const commits = chain(["a", "b", "c", "d"]);
    const logIds = commits.map((c) => c.id).reverse();
    for (const picked of [
      [commits[2], commits[0], commits[3]],
      [commits[3], commits[2], commits[0]],
      [commits[0], commits[3], commits[2]],
    ]) {
      expect(cherryPickOrder(picked, logIds)).toEqual([commits[0].id, commits[2].id, commits[3].id]);
      expect(revertOrder(picked, logIds)).toEqual([commits[3].id, commits[2].id, commits[0].id]);
    }
    // Commits the log does not hold come after it, by time.
    const outside = { ...commits[1], id: "outside", timeMs: 0 };
    expect(cherryPickOrder([outside, commits[3]], logIds)).toEqual(["outside", commits[3].id]);
  });

  it("refuses a range holding a merge commit and a commit not on the branch", () => {
    const commits = chain(["a", "b", "c"]);
    const merge = { ...commits[2], parents: [commits[1].id, "f".repeat(40)] };
    const headFirst = [merge, commits[1], commits[0]];
    expect(rewriteRange(headFirst, commits[0].id)).toBe("hasMerges");
    expect(rewriteRange(headFirst, "elsewhere")).toBe("notInBranch");
    const plain = rewriteRange([commits[2], commits[1], commits[0]], commits[0].id);
    expect(plain).toEqual({ base: null, commits });
  });

  it("names the problems of a plan and whether it changes anything", () => {
    const commits = chain(["a", "b"]);
    const picks: RebaseEntry[] = commits.map((c) => ({ commit: c.id, action: "pick", message: null }));
    expect(planProblems(picks)).toEqual([]);
    expect(planChangesNothing(picks, commits)).toBe(true);
    expect(planChangesNothing(moveEntry(picks, 1, -1), commits)).toBe(false);
    expect(planChangesNothing([{ ...picks[0], action: "reword", message: " a " }, picks[1]], commits)).toBe(true);
    expect(planChangesNothing([{ ...picks[0], action: "reword", message: "a2" }, picks[1]], commits)).toBe(false);
    const cases: [RebaseEntry[], string[]][] = [
      [picks.map((e) => ({ ...e, action: "drop" })), ["keepOne"]],
      [[{ ...picks[0], action: "squash" }, picks[1]], ["firstSquash"]],
      [
        [
          { ...picks[0], action: "drop" },
          { ...picks[1], action: "fixup" },
        ],
        ["firstFixup"],
      ],
      [[{ ...picks[0], action: "reword", message: "  " }, picks[1]], ["needsMessage"]],
    ];
    for (const [plan, problems] of cases) expect(planProblems(plan)).toEqual(problems);
  });

  it("writes each request as git's command", () => {
    const id = "0123456789abcdef0123456789abcdef01234567";
    expect(commandText({ op: "continue" }, "cherry-pick")).toBe("git cherry-pick --continue");
    expect(commandText({ op: "cherryPick", commits: [id, id] }, null)).toBe("git cherry-pick 01234567 01234567");
    expect(commandText({ op: "reset", commit: id, mode: "hard" }, null)).toBe("git reset --hard 01234567");
    expect(commandText({ op: "interactiveRebase", base: null, entries: [] }, null)).toBe(
      "git rebase --interactive --root",
    );
  });

  it("refuses a typed reset target that is blank or reads as an option", () => {
    expect([" ", "-p", " --hard", "HEAD~1"].map(typedRevisionProblem)).toEqual(["empty", "option", "option", null]);
  });

  it("selects conflicted files by click, toggle and range", () => {
    const paths = ["a", "b", "c", "d"];
    expect(selectConflicts(paths, ["a"], "a", "c", { toggle: false, range: true }).selection).toEqual(["a", "b", "c"]);
    expect(selectConflicts(paths, ["a"], "a", "c", { toggle: true, range: false }).selection).toEqual(["a", "c"]);
    expect(selectConflicts(paths, ["a", "c"], "c", "a", { toggle: true, range: false }).selection).toEqual(["c"]);
    expect(selectConflicts(paths, ["a", "c"], "c", "d", { toggle: false, range: false })).toEqual({
      selection: ["d"],
      anchor: "d",
    });
  });
});
