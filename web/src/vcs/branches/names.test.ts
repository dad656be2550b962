import { describe, expect, it } from "vitest";
import { branchNameError } from "./index";
import { branchNameProblem, revisionError, tagNameProblem } from "./names";

describe("branch name rules", () => {
  it.each([
    ["", "empty"],
    ["   ", "empty"],
    ["has space", "badChars"],
    ["tab\there", "badChars"],
    ["a~b", "badChars"],
    ["a^b", "badChars"],
    ["a:b", "badChars"],
    ["a?b", "badChars"],
    ["a*b", "badChars"],
    ["a[b", "badChars"],
    ["a\\b", "badChars"],
    ["bell\u0007", "badChars"],
    ["-start", "invalid"],
    ["/start", "invalid"],
    ["end/", "invalid"],
    ["end.", "invalid"],
    ["topic.lock", "invalid"],
    ["a..b", "invalid"],
    ["a//b", "invalid"],
    ["a@{b", "invalid"],
    ["@", "invalid"],
    ["main", "exists"],
    ["feature/login", null],
    ["release-1.0", null],
    ["main2", null],
    ["lock.topic", null],
  ])("%j → %s", (name, problem) => {
    expect(branchNameProblem(name, ["main", "develop"])).toBe(problem);
  });

  it("gives the texts of each rule", () => {
    expect(branchNameError("", [])).toBe("Branch name must not be empty");
    expect(branchNameError("a b", [])).toBe("Branch name contains invalid characters");
    expect(branchNameError("x.lock", [])).toBe("Invalid branch name");
    expect(branchNameError("main", ["main"])).toBe("Branch 'main' already exists");
    expect(branchNameError("topic", ["main"])).toBeNull();
  });
});

describe("tag name rules", () => {
  it.each([
    ["", [], false, "empty"],
    ["v 1", [], false, "invalid"],
    ["-v1", [], false, "invalid"],
    ["v1/", [], false, "invalid"],
    // A leading "/" is left to git.
    ["/v1", [], false, null],
    ["v1", ["v1"], false, "exists"],
    ["v1", ["v1"], true, null],
    ["v1.0", ["v1"], false, null],
  ] as const)("%j among %j, force %s → %s", (name, existing, force, problem) => {
    expect(tagNameProblem(name, existing, force)).toBe(problem);
  });
});

describe("typed revisions", () => {
  it("refuses one that starts with a dash and an empty one unless allowed", () => {
    expect(revisionError("--orphan=x")).toMatch(/cannot start with "-"/);
    expect(revisionError("  -f")).toMatch(/cannot start with "-"/);
    expect(revisionError("")).toBe("Enter a revision");
    expect(revisionError("", true)).toBeNull();
    expect(revisionError("v1.0~2")).toBeNull();
  });
});
