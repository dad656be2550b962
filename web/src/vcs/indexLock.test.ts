import { describe, expect, test } from "vitest";
import { holdersText, mentionsIndexLock, repoOfLockMessage } from "./indexLock";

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

  test("names the running processes that hold it, else tells the back end's reason", () => {
    const lock = { lock: "/w/app/.git/index.lock", stale: false, reason: "a git is running in /w/app" };
    const holders = [
      { pid: 41, command: "git commit -a" },
      { pid: 42, command: "sh /tmp/editor.sh /w/app/.git/COMMIT_EDITMSG" },
    ];
    expect(holdersText({ ...lock, holders })).toBe(
      "git commit -a (pid 41); sh /tmp/editor.sh /w/app/.git/COMMIT_EDITMSG (pid 42)",
    );
    expect(holdersText(lock)).toBe("a git is running in /w/app");
  });
});
