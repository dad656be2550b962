import { describe, expect, test } from "vitest";
import { chainBlock, chainRepository, keptLease, type ChainFacts } from "./chain";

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
