import { describe, expect, test } from "vitest";
import { evaluateWhen } from "./when";

describe("conditions", () => {
  const toolWindow = { editorFocus: false, hasEditor: true, vcsOperation: "" };
  test.each([
    ["!editorFocus || vcsOperation == rebase", toolWindow, true],
    ["!editorFocus || vcsOperation == rebase", { editorFocus: true, vcsOperation: "rebase" }, true],
    ["!editorFocus || vcsOperation == rebase", { editorFocus: true, vcsOperation: "merge" }, false],
    ["hasEditor &&", toolWindow, false],
    ["(hasEditor", toolWindow, false],
    ["hasEditor)", toolWindow, false],
    ["", {}, true],
    ["   ", {}, true],
    ["hasEditor && !editorReadOnly", { hasEditor: true, editorReadOnly: false }, true],
    ["hasEditor && !editorReadOnly", { hasEditor: true, editorReadOnly: true }, false],
    ["a || b && c", { a: false, b: true, c: false }, false],
    ["a || b && c", { a: true, b: false, c: false }, true],
    ["!(a || b)", { a: false, b: false }, true],
    ["vcsOperation != rebase", { vcsOperation: "merge" }, true],
    ["vcsOperation != rebase", {}, true],
    ["name", { name: "x" }, true],
    ["name", { name: "" }, false],
    ["a == 'x'", { a: "x" }, false],
    ["a b", { a: true, b: true }, false],
    [
      "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!a",
      { a: true },
      false,
    ],
  ])("%j over %j is %j", (when, ctx, want) => {
    expect(evaluateWhen(when, ctx)).toBe(want);
  });
});
