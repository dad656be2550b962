import { describe, expect, it } from "vitest";
import { text } from "../i18n";
import type { ChainTarget } from "./api";
import {
  chainFacts,
  chainForm,
  chainReady,
  initialChainForm,
  worktreeKey,
  type ChainFormState,
  type ChainStep,
} from "./chainForm";

const target = (over: Partial<ChainTarget> = {}) => ({ worktree: "/wt", repo: "r", ...over }) as ChainTarget;
const lease = { task: "T1", path: "/l", record: "/r" } as never;

describe("the chain confirmation's state", () => {
  it.each<[string, Partial<ChainFormState>, ChainStep, Partial<ChainFormState>]>([
    [
      "working the target out again",
      { target: target(), failure: "x" },
      { type: "resolving" },
      { target: null, failure: null },
    ],
    ["the target worked out", {}, { type: "resolved", target: target() }, { target: target() }],
    ["the target not worked out", {}, { type: "unresolved", error: "no" }, { failure: "no" }],
    ["the trunk brought in", { behindOk: true, asked: 2 }, { type: "askAgain" }, { behindOk: false, asked: 3 }],
    ["another profile asked", {}, { type: "answer", question: "another", on: true }, { another: true }],
    ["an approved chain run again", {}, { type: "answer", question: "rerun", on: true }, { rerun: true }],
    ["a branch behind accepted", {}, { type: "answer", question: "behindOk", on: true }, { behindOk: true }],
    ["a start", {}, { type: "starting" }, { starting: true }],
    [
      "a start refused with a kept lease",
      { starting: true },
      { type: "startFailed", text: "kept", lease },
      { starting: false, startFailure: { text: "kept", lease } },
    ],
  ])("%s", (_, before, step, after) => {
    expect(chainForm({ ...initialChainForm, ...before }, step)).toMatchObject(after);
  });

  const behind = { commits: 2, trunk: "main", documents: [] };
  const approved = target({ resumption: "newRun", previousRun: { outcome: "APPROVED" } });
  it.each<[string, Partial<ChainFormState>, boolean, boolean, boolean, boolean]>([
    // state, for an identifier, profile ready, bringing, ready
    ["a thread's chain with a profile", {}, false, true, false, true],
    ["a thread's chain without a profile", {}, false, false, false, false],
    ["an identifier not worked out", {}, true, true, false, false],
    ["an identifier worked out", { target: target() }, true, true, false, true],
    ["a run resumed with its own profile", { target: target({ resumption: "resume" }) }, true, false, false, true],
    [
      "a run resumed with another profile not chosen",
      { target: target({ resumption: "resume" }), another: true },
      true,
      false,
      false,
      false,
    ],
    ["an approved run not confirmed again", { target: approved }, true, true, false, false],
    ["an approved run confirmed again", { target: approved, rerun: true }, true, true, false, true],
    ["a branch behind not accepted", { target: target({ trunkBehind: behind }) }, true, true, false, false],
    ["a branch behind accepted", { target: target({ trunkBehind: behind }), behindOk: true }, true, true, false, true],
    ["while the trunk is brought in", { target: target() }, true, true, true, false],
    ["after a refusal", { target: target(), startFailure: { text: "x", lease: null } }, true, true, false, false],
  ])("Go with %s", (_, over, forIdentifier, profileReady, bringing, ready) => {
    expect(chainReady({ ...initialChainForm, ...over }, forIdentifier, profileReady, bringing)).toBe(ready);
  });

  it("reads the previous run only of a new run", () => {
    const previous = { outcome: "REJECTED" };
    expect(
      chainFacts({ ...initialChainForm, target: target({ resumption: "newRun", previousRun: previous }) }, true),
    ).toMatchObject({
      previous,
      approved: false,
      resuming: false,
    });
    expect(
      chainFacts({ ...initialChainForm, target: target({ resumption: "restart", previousRun: previous }) }, true)
        .previous,
    ).toBeUndefined();
  });

  it.each<[Partial<ChainTarget>, string]>([
    [{ resumption: "resume", mergeInto: "dev" }, "chain.confirm.worktreeResume"],
    [{ resumption: "restart" }, "chain.confirm.worktreeRestart"],
    [{ resumption: "newRun" }, "chain.confirm.worktreeNewRun"],
    [{ mergeInto: "dev" }, "chain.confirm.worktreeFromDevelopment"],
    [{ resumption: "fresh" }, "chain.confirm.worktreeAt"],
  ])("says where a target of %j works", (over, key) => {
    expect(worktreeKey(target(over))).toBe(key);
    expect(text(key)).not.toBe(key);
  });
});
