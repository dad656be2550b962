import { describe, expect, test } from "vitest";
import {
  chainBlock,
  chainRepository,
  classText,
  classTone,
  identifierBlock,
  identifierClass,
  keptLease,
  launchingIdentifiers,
  type ChainFacts,
} from "./chain";

const repo = (id: string, role = "governed", exists = true, isGit = true) => ({
  id,
  role,
  path: `/r/${id}`,
  exists,
  isGit,
});
const facts = (over: Partial<ChainFacts> = {}): ChainFacts => ({
  thread: { id: "t", name: "arch" },
  writesGovernance: true,
  prefs: { drovikarExeFound: "/bin/drovik" },
  roots: [],
  repositories: [repo("spec", "governance"), repo("app")],
  ...over,
});

describe("the chain of the focused thread", () => {
  test("the repository: the one other root, else the one usable model repository", () => {
    expect(chainRepository(facts({ roots: [{ worktree: "/r/app" }] }))).toEqual({
      id: "app",
      name: "app",
      path: "/r/app",
    });
    expect(chainRepository(facts({ roots: [{ worktree: "/w/lib/" }] }))).toEqual({
      id: "lib",
      name: "lib",
      path: "/w/lib/",
    });
    expect(chainRepository(facts({ roots: [{ worktree: "/a" }, { worktree: "/b" }] }))).toBe("several");
    expect(chainRepository(facts())).toEqual({ id: "app", name: "app", path: "/r/app" });
    expect(
      chainRepository(facts({ repositories: [repo("app", "governed", false), repo("x", "governed", true, false)] })),
    ).toBe("none");
    expect(chainRepository(facts({ repositories: [repo("a"), repo("b")] }))).toBe("several");
  });

  test.each([
    [{ thread: null }, "No thread has the focus"],
    [{ writesGovernance: null }, "The governance model could not be read, so the role cannot be resolved"],
    [{ writesGovernance: false }, "The thread with the focus does not write governance"],
    [{ prefs: null }, "No Drovikar executable is declared in the view settings or found on the PATH"],
    [{ prefs: { drovikarExe: "/x", drovikarExeMissing: true } }, "There is no file at /x right now"],
    [{ repositories: [] }, /^There is no governed repository/],
    [{ repositories: [repo("a"), repo("b")] }, /^More than one governed repository/],
    [{}, null],
  ])("%o blocks with %s", (over, reason) => {
    const got = chainBlock(facts(over as Partial<ChainFacts>));
    if (reason instanceof RegExp) expect(got).toMatch(reason);
    else expect(got).toBe(reason);
  });

  test("a kept lease comes only from chainLeaseKept with its three strings", () => {
    const data = { task: "T-1", path: "/w", record: "/w/lease.json" };
    expect(keptLease({ kind: "chainLeaseKept", message: "m", data })).toEqual(data);
    expect(keptLease({ kind: "chainLeaseLive", message: "m", data })).toBeNull();
    expect(keptLease({ kind: "chainLeaseKept", message: "m", data: { task: "T-1" } })).toBeNull();
  });
});

describe("the identifiers of a task", () => {
  const model = {
    repositories: [
      { id: "spec", role: "governance" },
      { id: "app", role: "governed" },
    ],
    features: [
      { tasks: [{ id: "G-1", repository: "spec" }, { id: "I-1", repository: "app" }, { id: "D-1" }] },
      { tasks: [{ id: "X-1", repository: "nowhere" }, { id: "D-1" }] },
    ],
  };
  test.each([
    ["G-1", "p", "p", model, "governance"],
    ["I-1", "p", "p", model, "governed"],
    ["I-1", "other", "p", model, "noProject"],
    ["I-1", null, "p", model, "noProject"],
    ["I-1", "p", "p", null, "noModel"],
    ["", "p", "p", model, "noTask"],
    ["Z-9", "p", "p", model, "noTask"],
    ["D-1", "p", "p", model, "ambiguous"],
    ["X-1", "p", "p", model, "undeclaredRepo"],
  ])("%s of project %s in %s", (id, project, focused, m, kind) => {
    expect(identifierClass(id, project, focused, m).kind).toBe(kind);
  });

  test("the class texts and tones", () => {
    expect(classText({ kind: "undeclaredRepo", repo: "nowhere" })).toBe(
      "Class unknown: its task declares the repository nowhere, which the model does not declare",
    );
    expect([classTone({ kind: "governance" }), classTone({ kind: "governed" }), classTone({ kind: "noTask" })]).toEqual(
      ["governance", "implementation", "unknown"],
    );
  });

  test("one identifier cannot start twice: in flight, or carried by a live engine run", () => {
    const runs = [
      { kind: "drovik", identifier: "I-2" },
      { kind: "drovik", identifier: "I-3", exitCode: 0 },
      { kind: "test", identifier: "I-4" },
    ];
    const launching = launchingIdentifiers(new Set(["I-1"]), runs);
    expect([...launching].sort()).toEqual(["I-1", "I-2"]);
    const block = (identifier: string, over = {}) =>
      identifierBlock({ identifier, taskLaunching: false, launching, realized: true, setsKnown: true, ...over });
    expect(block("I-1")).toBe("This identifier already has a run in flight: wait for it, or stop it");
    expect(block("I-2")).toBe("This identifier already has a run in flight: wait for it, or stop it");
    expect(block("I-3")).toBeNull();
    expect(block("I-3", { taskLaunching: true })).toBe(
      "This task already has a launch in flight: wait for it to finish",
    );
    expect(block("I-3", { realized: false })).toBe(
      "This task has no development noted on it: realize it, and this works",
    );
    expect(block("I-3", { setsKnown: false })).toBe(
      "The governance model could not be read, so the role cannot be resolved",
    );
  });
});
