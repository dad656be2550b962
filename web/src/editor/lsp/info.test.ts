import { describe, expect, it } from "vitest";
import { argumentStarts } from "./assist";
import { typeOfHover } from "./info";

describe("expression type from a hover", () => {
  it.each([
    ["```typescript\nconst counter: 1\n```", "counter: 1"],
    ["```go\nvar count string\n```", "count string"],
    ["```typescript\nlet total: number = 3;\n```", "total: number"],
    ["```cpp\n// In main\nstatic int x = 5\n```", "int x"],
    ["### variable `width`\n\n---\nType: `int`", "width"],
    ["(parameter) name: string", "name: string"],
    ["", null],
  ])("%j gives %j", (hover, want) => {
    expect(typeOfHover(hover)).toBe(want);
  });
});

describe("the arguments of a call", () => {
  it("starts after the parenthesis and each top-level comma, past strings and line comments", () => {
    const call = 'f(a, g(b, c), "x, y" // d, e\n  , z)';
    expect(argumentStarts(call, 1).map((i) => call.slice(i, i + 1))).toEqual(["a", "g", '"', "z"]);
  });
});
