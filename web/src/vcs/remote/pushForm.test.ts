import { describe, expect, it } from "vitest";
import { text } from "../../i18n";
import type { BranchInfo } from "../state";
import {
  initialPushForm,
  outgoingRange,
  pushForm,
  pushJobOf,
  pushShape,
  type PushFormState,
  type PushStep,
  type PushTarget,
} from "./pushForm";

const info = { head: "main", upstream: "origin/main" } as BranchInfo;
const target = (over: Partial<PushTarget> = {}): PushTarget => ({
  repo: "/w/repo",
  info,
  branch: "main",
  current: true,
  upstream: "origin/main",
  remotes: ["origin", "fork"],
  ...over,
});
const read = (over: Partial<PushTarget> = {}) => pushForm(initialPushForm, { type: "target", target: target(over) });

describe("the push dialog's state", () => {
  it.each<[string, Partial<PushTarget>, Partial<PushFormState>]>([
    [
      "the upstream's remote and branch",
      { upstream: "fork/topic" },
      { remote: "fork", firstRemote: "fork", branchName: "topic" },
    ],
    ["no upstream: origin and the branch's name", { upstream: null }, { remote: "origin", branchName: "main" }],
    [
      "no remote at all",
      { upstream: null, remotes: [] },
      { remote: text("vcs.push.remoteFallback"), branchName: "main" },
    ],
    ["a detached head", { upstream: null, branch: null }, { branchName: "" }],
  ])("starts from %s", (_, over, expected) => {
    expect(read(over)).toMatchObject(expected);
  });

  it.each<[string, PushStep, Partial<PushFormState>]>([
    ["a read failed", { type: "failed", error: "no" }, { error: "no" }],
    ["another remote", { type: "remote", remote: "fork" }, { remote: "fork", firstRemote: "origin" }],
    ["a branch typed", { type: "branchName", name: "x" }, { branchName: "x" }],
    [
      "force on",
      { type: "option", option: "force", on: true },
      { options: { force: true, setUpstream: false, tagsOn: false, tags: "all" } },
    ],
    [
      "the tags of the branch",
      { type: "tags", tags: "currentBranch" },
      { options: { force: false, setUpstream: false, tagsOn: false, tags: "currentBranch" } },
    ],
    ["the commits read", { type: "commits", commits: [] }, { commits: [] }],
  ])("%s", (_, step, after) => {
    expect(pushForm(read(), step)).toMatchObject(after);
  });

  it.each<[string, PushFormState, string | null, object, object | null]>([
    // state, revision, shape, range
    [
      "the current branch as it is",
      read(),
      null,
      { name: "main", isNew: false, plain: true },
      { tip: "HEAD", from: "@{u}" },
    ],
    [
      "another branch name",
      pushForm(read(), { type: "branchName", name: " topic " }),
      null,
      { name: "topic", isNew: true, plain: false },
      { tip: "HEAD", from: "origin/topic" },
    ],
    [
      "another remote",
      pushForm(read(), { type: "remote", remote: "fork" }),
      null,
      { name: "main", isNew: false, plain: false },
      { tip: "HEAD", from: "fork/main" },
    ],
    ["up to a commit", read(), "abc123", { plain: false }, { tip: "abc123", from: "origin/main" }],
    [
      "another local branch",
      read({ current: false, branch: "dev", upstream: "origin/dev" }),
      null,
      { name: "dev", plain: false },
      { tip: "dev", from: "origin/dev" },
    ],
    [
      "a branch with no upstream",
      read({ upstream: null }),
      null,
      { name: "main", plain: true },
      { tip: "HEAD", from: null },
    ],
    ["a detached head", read({ branch: null, upstream: null }), null, { name: "" }, null],
  ])("pushes %s", (_, s, revision, shape, range) => {
    expect(pushShape(s, revision)).toMatchObject(shape);
    expect(outgoingRange(s, revision)).toEqual(range);
  });

  it("runs a plain push with its options, and any other as a branch push", () => {
    const forced = pushForm(pushForm(read(), { type: "option", option: "force", on: true }), {
      type: "option",
      option: "tagsOn",
      on: true,
    });
    expect(pushJobOf(forced, null)).toMatchObject({
      repo: "/w/repo",
      op: { op: "push", force_with_lease: true, set_upstream: false, tags: "all" },
      head: "main",
      to: "origin/main",
    });
    expect(pushJobOf(pushForm(forced, { type: "branchName", name: "topic" }), null)).toEqual({
      repo: "/w/repo",
      op: {
        op: "pushBranch",
        branch: "main",
        revision: null,
        force_with_lease: true,
        target: "topic",
        remote: "origin",
      },
      head: "main",
      to: "origin/topic",
      revision: null,
    });
    expect(pushJobOf(read({ branch: null }), null)).toBeNull();
    expect(pushJobOf(initialPushForm, null)).toBeNull();
  });
});
