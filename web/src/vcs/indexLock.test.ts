import { describe, expect, test } from "vitest";
import { mentionsIndexLock, repoOfLockMessage } from "./indexLock";

describe("a failure on index.lock", () => {
  const message = "fatal: Unable to create '/w/app/sub/.git/index.lock': File exists.";

  test("is recognised by the lock's name", () => {
    expect(mentionsIndexLock(message)).toBe(true);
    expect(mentionsIndexLock("fatal: not a git repository")).toBe(false);
  });

  test("names the repository whose git folder holds the lock, else the current one", () => {
    expect(repoOfLockMessage(message, ["/w/app", "/w/app/sub"], "/w/app")).toBe("/w/app/sub");
    expect(repoOfLockMessage(message, ["/w/other"], "/w/other")).toBe("/w/other");
    expect(repoOfLockMessage(message, [], null)).toBeNull();
  });
});
