import { describe, expect, it } from "vitest";
import type { LaunchRole, RoleSet } from "./api";
import {
  branchErrorField,
  launchRequest,
  levelChoices,
  missingItems,
  pieceLines,
  preselectedLevel,
  retireChecks,
  retireConfirmations,
  roundsField,
  taskCandidates,
  wrapRoles,
  type RequestInput,
} from "./form";

const role = (name: string, extra: Partial<LaunchRole> = {}): LaunchRole => ({
  role: name,
  display: "",
  writes: [],
  reads: [],
  declaresSpecLevel: false,
  maxReviewRoundsDefault: null,
  ...extra,
});

const set = (id: string, roles: LaunchRole[], extra: Partial<RoleSet> = {}): RoleSet => ({
  id,
  name: `Set ${id}`,
  summary: "",
  offered: true,
  roles,
  ...extra,
});

const reviewed = set("pair", [
  role("writer"),
  role("reviewer", { maxReviewRoundsDefault: 3, declaresSpecLevel: true }),
]);
const plain = set("single", [role("writer")]);

function request(over: Partial<RequestInput> = {}) {
  return launchRequest({
    projectId: "p",
    developmentId: "d",
    governanceRoot: "/gov",
    set: reviewed,
    requirement: "  build it  ",
    profiles: { writer: "codex", reviewer: "claude" },
    level: "estandar",
    roundsTyped: "",
    ...over,
  });
}

describe("the pieces box", () => {
  it("keeps one trimmed piece a line, empty lines dropped, order and repeats kept", () => {
    expect(pieceLines("  a \n\n b\r\n   \na")).toEqual(["a", "b", "a"]);
    expect(pieceLines(" \n\t\n")).toEqual([]);
  });
});

describe("the review rounds", () => {
  it.each([
    // roles, typed, offered, sent, over-cap warning
    [reviewed.roles, "7", true, 7, true],
    [reviewed.roles, "", true, 3, false],
    [reviewed.roles, "5", true, 5, false],
    [reviewed.roles, "0", true, 0, false],
    [reviewed.roles, "2.5", true, 3, false],
    [plain.roles, "", false, 5, false],
    [plain.roles, "9", false, 5, false],
  ])("%j typed %j: offered %s, sends %i, warns %s", (roles, typed, offered, value, overCap) => {
    expect(roundsField(roles, typed)).toEqual({ offered, value, overCap });
  });

  it("the first role with a default gives it", () => {
    expect(
      roundsField([role("a"), role("b", { maxReviewRoundsDefault: 2 }), role("c", { maxReviewRoundsDefault: 4 })], "")
        .value,
    ).toBe(2);
  });

  it("a launch over the cap still sends the number typed; one without a default sends 5", () => {
    expect(request({ roundsTyped: "7" }).reviewRounds).toBe(7);
    expect(request({ set: plain, profiles: { writer: "codex" } }).reviewRounds).toBe(5);
  });
});

describe("the launch request", () => {
  it("from the menu: trimmed requirement and branches, each role's profile, the level of a declaring role", () => {
    expect(request({ branches: [{ repository: "/app", value: " feat/x " }] })).toEqual({
      projectId: "p",
      developmentId: "d",
      governanceRoot: "/gov",
      roleSetId: "pair",
      requirement: "build it",
      roles: [
        { role: "writer", agentProfileId: "codex" },
        { role: "reviewer", agentProfileId: "claude" },
      ],
      reviewRounds: 3,
      specLevel: "estandar",
      branches: [{ repository: "/app", branch: "feat/x" }],
    });
  });

  it("from a task: the task id and a list of one repository, or none at all when no repository could be named", () => {
    const one = request({ set: plain, profiles: { writer: "codex" }, repository: "/app", task: 12 });
    expect(one).toMatchObject({ repositories: ["/app"], task: 12 });
    expect(one).not.toHaveProperty("specLevel");
    expect(one).not.toHaveProperty("branches");
    expect(request({ repository: null })).not.toHaveProperty("repositories");
  });
});

describe("what keeps Launch disabled", () => {
  const roles = [role("writer", { display: "Writer" }), role("reviewer")];
  it.each([
    [
      { requirement: " ", profiles: {}, governed: [], governedChosen: null },
      ["the requirement", "a profile for Writer", "a profile for reviewer"],
    ],
    [{ requirement: "x", profiles: { writer: "a" }, governed: [], governedChosen: null }, ["a profile for reviewer"]],
    [
      {
        requirement: "x",
        profiles: { writer: "a", reviewer: "b" },
        governed: [
          { repository: "/a", blocked: null },
          { repository: "/b", blocked: null },
        ],
        governedChosen: null,
      },
      ["the implementing repository"],
    ],
    [
      {
        requirement: "x",
        profiles: { writer: "a", reviewer: "b" },
        governed: [{ repository: "/a", blocked: null }],
        governedChosen: null,
      },
      [],
    ],
  ])("%j misses %j", (state, missing) => {
    expect(missingItems({ roles, ...state })).toEqual(missing);
  });
});

describe("a branch error", () => {
  const fields = [
    { repository: "/app", value: " feat/x " },
    { repository: "/lib", value: "feat/y" },
  ];
  const taken = (branch: string, repository?: string) => ({
    kind: "developmentBranchTaken",
    message: "taken",
    data: { branch, repository, found: "local" },
  });

  it("goes under the field whose trimmed value is the branch it names, and only that one", () => {
    expect(branchErrorField(taken("feat/x"), fields)).toBe("/app");
    expect(
      branchErrorField({ kind: "developmentBranchInvalid", message: "bad", data: { branch: "feat/y" } }, fields),
    ).toBe("/lib");
  });

  it("prefers its own repository when two fields hold the branch", () => {
    expect(
      branchErrorField(taken("same", "/lib"), [
        { repository: "/app", value: "same" },
        { repository: "/lib", value: "same" },
      ]),
    ).toBe("/lib");
  });

  it("stays below the form when no field holds it or it is another kind", () => {
    expect(branchErrorField(taken("other"), fields)).toBeNull();
    expect(branchErrorField({ kind: "engineFailed", message: "x", data: { branch: "feat/y" } }, fields)).toBeNull();
    expect(branchErrorField(new Error("boom"), fields)).toBeNull();
  });
});

describe("the specification levels", () => {
  const lv = (id: string, rank: number, sections: string[]) => ({ id, name: id, rank, sections });
  it("are ordered by rank, each with what it adds to the one before", () => {
    const choices = levelChoices([
      lv("full", 3, ["a", "b", "c", "d"]),
      lv("min", 1, ["a"]),
      lv("estandar", 2, ["a", "b", "c"]),
    ]);
    expect(choices.map((c) => [c.level.id, c.adds])).toEqual([
      ["min", "a"],
      ["estandar", "+ b · c"],
      ["full", "+ d"],
    ]);
    expect(preselectedLevel(choices)).toBe("estandar");
  });

  it("preselect the second level without an estandar one, else the only one", () => {
    expect(preselectedLevel(levelChoices([lv("x", 1, []), lv("y", 2, [])]))).toBe("y");
    expect(preselectedLevel(levelChoices([lv("x", 1, [])]))).toBe("x");
    expect(preselectedLevel([])).toBeNull();
  });
});

describe("the candidates of a task", () => {
  it("are single, devops and qa in that order, named by their first role; a missing one is blocked", () => {
    const sets = [
      set("qa", [role("tester", { display: "Tester" })], { summary: "tests it" }),
      set("single", [role("implementer")]),
      set("other", [role("x")]),
    ];
    expect(taskCandidates(sets).map((c) => [c.id, c.label, c.summary, c.set !== null])).toEqual([
      ["single", "implementer", "", true],
      ["devops", "devops — the model declares no role set devops", "", false],
      ["qa", "Tester", "tests it", true],
    ]);
  });
});

describe("retiring", () => {
  it("warns of dirty roots and of branches neither merged nor gone, and confirms what it warned of", () => {
    const checks = retireChecks(
      [
        { root: "/w/a", dirty: true },
        { root: "/w/b", dirty: false },
      ],
      [
        { repo: "/a", merged: false, ahead: 2, unknown: null },
        { repo: "/b", merged: true, ahead: 0, unknown: null },
        { repo: "/c", merged: false, ahead: 0, unknown: null, gone: true },
        { repo: "/d", merged: false, ahead: 0, unknown: "detached HEAD" },
      ],
    );
    expect(checks.dirty).toEqual(["/w/a"]);
    expect(checks.unmerged.map((u) => u.repo)).toEqual(["/a", "/d"]);
    expect(retireConfirmations(checks)).toEqual({ confirmDirty: true, confirmUnmerged: true });
    expect(retireConfirmations(retireChecks([], []))).toEqual({ confirmDirty: false, confirmUnmerged: false });
  });
});

describe("wrapping a thread", () => {
  it("offers the roles of every set, each once, in first-seen order", () => {
    expect(
      wrapRoles([set("a", [role("writer"), role("reviewer")]), set("b", [role("writer"), role("tester")])]),
    ).toEqual(["writer", "reviewer", "tester"]);
  });
});
