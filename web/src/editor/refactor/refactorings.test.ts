import { describe, expect, it } from "vitest";
import { extractedName, extractionOf } from "./refactorings";

describe("Extract Method's choice of the server's refactorings", () => {
  const inner = { title: "Extract to inner function in function 'total'", kind: "refactor.extract.function" };
  const module = { title: "Extract to function in module scope", kind: "refactor.extract.function" };
  const method = { title: "Extract to method in class 'Shop'", kind: "refactor.extract.function" };
  const newFile = { title: "Move to a new file", kind: "refactor.move.newFile" };
  const constant = { title: "Extract to constant in enclosing scope", kind: "refactor.extract.constant" };

  it.each([
    ["the module's function before an inner one", [inner, module], module],
    ["the class's method first", [inner, module, method], method],
    ["an inner one when it is all there is", [constant, inner], inner],
    ["never a move into a file", [newFile, constant], null],
    [
      "never one into a new file",
      [{ title: "Extract to function in new file", kind: "refactor.extract.function" }],
      null,
    ],
    ["never a disabled one", [{ ...module, disabled: { reason: "no" } }], null],
    ["an extract titled function, without a kind", [{ title: "Extract function" }], { title: "Extract function" }],
  ])("%s", (_, actions, picked) => expect(extractionOf(actions)).toEqual(picked));
});

describe("the name an extraction brought in", () => {
  it("finds the call where the selection was and the declaration after it", () => {
    const before = "function total(a, b) {\n  const sum = a + b;\n}\n";
    const after =
      "function total(a, b) {\n  const sum = newFunction(a, b);\n}\n\nfunction newFunction(a, b) {\n  return a + b;\n}\n";
    const found = extractedName(before, after, before.indexOf("a + b"), before.indexOf("a + b") + 5);
    expect(found?.name).toBe("newFunction");
    expect(found?.spans.map((s) => s.from)).toEqual([after.indexOf("newFunction"), after.lastIndexOf("newFunction")]);
  });

  it("counts from the end when the function went in before the call", () => {
    const before = "class A {\n  f() {\n    return 1 + 2;\n  }\n}\n";
    const after = "class A {\n  private three() {\n    return 1 + 2;\n  }\n  f() {\n    return this.three();\n  }\n}\n";
    const from = before.indexOf("1 + 2");
    const found = extractedName(before, after, from, from + 5);
    expect(found?.name).toBe("three");
    expect(found?.spans[0].from).toBe(after.lastIndexOf("three"));
  });

  it("finds nothing when no new name came in", () => {
    expect(extractedName("a + b", "(a + b)", 0, 5)).toBeNull();
  });
});
