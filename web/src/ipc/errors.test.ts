import { afterEach, describe, expect, it } from "vitest";
import { errorCatalog, errorData, errorKind, errorText, isAppError, leftBehind, setErrorCatalog } from "./errors";

const TEXTS: Record<string, string> = {
  "error.threadNotFound": "There is no thread {threadId}.",
  "error.pathsLocked": "These files are locked: {paths}.",
  "error.retry": "Failed after {count} attempts.",
  "error.wrapped": "The step failed: {cause}",
  "error.trunkMissing": "The trunk branch is missing.",
  "error.trunkMissingNamed": "The trunk branch {branch} is missing.",
  "trunk.from": "(Taken from the {source}.)",
  "trunk.source.project": "project settings",
};

// The test files share their modules: the catalog the texts installed is put back for the next ones.
const installed = errorCatalog();
afterEach(() => setErrorCatalog(installed));

describe("errorText", () => {
  it("turns each failure into the text a user reads", () => {
    setErrorCatalog({ lookup: (key) => TEXTS[key] });
    const cases: Array<[unknown, string]> = [
      [{ kind: "somethingNew", message: "Back end says so" }, "Back end says so"],
      [{ kind: "threadNotFound", message: "thread t1 not found", data: { threadId: "t1" } }, "There is no thread t1."],
      [{ kind: "threadNotFound", message: "thread not found", data: {} }, "thread not found"],
      [
        { kind: "pathsLocked", message: "m", data: { paths: ["a.txt", "b/c.txt"] } },
        "These files are locked: a.txt, b/c.txt.",
      ],
      [{ kind: "retry", message: "m", data: { count: 3 } }, "Failed after 3 attempts."],
      [
        {
          kind: "wrapped",
          message: "m",
          data: { cause: { kind: "threadNotFound", message: "x", data: { threadId: "t9" } } },
        },
        "The step failed: There is no thread t9.",
      ],
      [
        { kind: "trunkMissing", message: "m", data: { source: "project" } },
        "The trunk branch is missing. (Taken from the project settings.)",
      ],
      [{ kind: "trunkMissing", message: "m", data: { source: "elsewhere" } }, "The trunk branch is missing."],
      [new Error("socket closed"), "socket closed"],
      ["plain shell text", "plain shell text"],
      [{ kind: 3, message: "not an app error" }, '{"kind":3,"message":"not an app error"}'],
      [42, "42"],
    ];
    for (const [value, text] of cases) expect(errorText(value), JSON.stringify(value)).toBe(text);
  });

  it("reads the back end's message while no catalog is installed", () => {
    expect(errorText({ kind: "threadNotFound", message: "thread t1 not found", data: { threadId: "t1" } })).toBe(
      "thread t1 not found",
    );
  });
});

describe("error accessors", () => {
  it("read kind, data and leftBehind only from application errors", () => {
    const error = { kind: "rollbackFailed", message: "m", leftBehind: ["/tmp/x"], data: { path: "/p" } };
    expect(isAppError(error)).toBe(true);
    expect(errorKind(error)).toBe("rollbackFailed");
    expect(errorData(error)).toEqual({ path: "/p" });
    expect(leftBehind(error)).toEqual(["/tmp/x"]);
    for (const other of [null, "text", new Error("e"), { kind: "k" }, { message: "m" }]) {
      expect(isAppError(other)).toBe(false);
      expect(errorKind(other)).toBeUndefined();
      expect(errorData(other)).toEqual({});
      expect(leftBehind(other)).toEqual([]);
    }
    expect(errorData({ kind: "k", message: "m", data: [1] })).toEqual({});
  });
});
