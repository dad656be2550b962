import { describe, expect, it } from "vitest";
import {
  consoleCommand,
  disabledMergeFlags,
  enqueuePrompt,
  isProtectedBranch,
  isRejectedPush,
  mergeOptionsOf,
  pullSummary,
  readPrompt,
  readSilentTargets,
  remoteNameError,
  successBody,
  upstreamParts,
  type MergeFlag,
} from "./model";

describe("protected branches", () => {
  it.each([
    ["release/1.0", "release/*", true],
    ["main2", "main", false],
    ["main", "master; main", true],
    ["master", "master,main", true],
    ["main", "master  main", true],
    ["mainline", "master; main", false],
    ["release", "release/*", false],
    ["v1", "v?", true],
    ["v10", "v?", false],
    ["a.b", "a?b", true],
    ["axb", "a.b", false],
    ["feature/(x)", "feature/(x)", true],
    ["anything", "", false],
    ["hotfix/deep/one", "hotfix/*", true],
  ])("%s against %j: %s", (name, patterns, expected) => {
    expect(isProtectedBranch(name, patterns)).toBe(expected);
  });
});

describe("rejected pushes", () => {
  it.each([
    [" ! [rejected]        main -> main (fetch first)", true],
    ["error: failed to push some refs\nhint: Updates were rejected because the remote contains work", true],
    [" ! [REJECTED] main -> main (non-fast-forward)", true],
    ["To /srv/r.git ! main -> main (non-fast-forward)", true],
    ["fatal: Authentication failed for 'https://127.0.0.1/r.git/'", false],
    ["remote: permission denied", false],
  ])("%j: %s", (failure, expected) => {
    expect(isRejectedPush(failure)).toBe(expected);
  });
});

describe("pull merge options", () => {
  const set = (...flags: MergeFlag[]) => new Set<MergeFlag>(flags);
  it.each<[MergeFlag[], MergeFlag[]]>([
    [[], []],
    [["noFf"], ["ffOnly", "squash"]],
    [["ffOnly"], ["noFf", "squash", "noCommit"]],
    [["squash"], ["noFf", "ffOnly"]],
    [["noCommit"], ["ffOnly"]],
    [
      ["squash", "noCommit"],
      ["noFf", "ffOnly"],
    ],
  ])("%j disables %j", (chosen, disabled) => {
    expect([...disabledMergeFlags(set(...chosen), false)].sort()).toEqual([...disabled].sort());
  });

  it("disables all four with --rebase and sends them false", () => {
    expect(disabledMergeFlags(set(), true).size).toBe(4);
    expect(mergeOptionsOf(set("noFf", "noCommit"), true)).toEqual({
      noFf: false,
      ffOnly: false,
      squash: false,
      noCommit: false,
      message: null,
    });
    expect(mergeOptionsOf(set("noFf", "noCommit"), false)).toEqual({
      noFf: true,
      ffOnly: false,
      squash: false,
      noCommit: true,
      message: null,
    });
  });
});

describe("texts of a finished operation", () => {
  it("sums a pull over the repositories that changed", () => {
    expect(pullSummary([])).toBe("All files are up-to-date");
    expect(pullSummary([{ files: 1, commits: 1 }])).toBe("1 file updated in 1 commit");
    expect(
      pullSummary([
        { files: 2, commits: 1 },
        { files: 3, commits: 2 },
      ]),
    ).toBe("5 files updated in 3 commits");
  });

  it("keeps the last output line unless it shows progress", () => {
    expect(successBody("   abc..def  main -> main")).toBe("   abc..def  main -> main");
    expect(successBody("Receiving objects: 100% (3/3)")).toBeUndefined();
    expect(successBody(null)).toBeUndefined();
  });

  it("writes the console's command line with the detail", () => {
    expect(consoleCommand("fetch", null)).toBe("git Fetch");
    expect(consoleCommand("push", "main → origin/main")).toBe("git Push (main → origin/main)");
  });
});

describe("remotes", () => {
  it.each([
    ["", "Enter a remote name"],
    ["my remote", "Invalid remote name"],
    ["-x", "Invalid remote name"],
    ["a..b", "Invalid remote name"],
    ["up^", "Invalid remote name"],
    ["a:b", "Invalid remote name"],
    ["origin", "Remote 'origin' already exists"],
    ["upstream", null],
  ])("the name %j: %j", (name, error) => {
    expect(remoteNameError(name, ["origin"], null)).toBe(error);
  });

  it("keeps an edited remote's own name", () => {
    expect(remoteNameError("origin", ["origin"], "origin")).toBeNull();
  });

  it("splits an upstream at the longest remote name", () => {
    expect(upstreamParts("origin/feature/a", ["origin"])).toEqual({ remote: "origin", branch: "feature/a" });
    expect(upstreamParts("team/x/main", ["team", "team/x"])).toEqual({ remote: "team/x", branch: "main" });
    expect(upstreamParts(null, ["origin"])).toBeNull();
  });
});

describe("credential questions", () => {
  const prompt = (id: number) =>
    readPrompt({ id, prompt: "Password for 'https://u@127.0.0.1': ", kind: "secret", remember: true })!;

  it("queues a question once, oldest first", () => {
    let queue = enqueuePrompt([], prompt(1));
    queue = enqueuePrompt(queue, prompt(2));
    queue = enqueuePrompt(queue, prompt(1));
    expect(queue.map((p) => p.id)).toEqual([1, 2]);
  });

  it("ignores payloads that are no question", () => {
    expect(readPrompt(null)).toBeNull();
    expect(readPrompt({ id: "1", prompt: "x" })).toBeNull();
    expect(readPrompt({ id: 3, prompt: "Username:" })).toEqual({
      id: 3,
      prompt: "Username:",
      kind: "text",
      remember: false,
    });
  });

  it("reads the silent force-push targets leniently", () => {
    expect(readSilentTargets(null)).toEqual([]);
    expect(readSilentTargets("not json")).toEqual([]);
    expect(readSilentTargets('["feature", 3, "dev"]')).toEqual(["feature", "dev"]);
  });
});
