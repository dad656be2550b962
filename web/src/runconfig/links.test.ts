import { describe, expect, it } from "vitest";
import { findLinks, findTerminalLinks, LINK_LINE_LIMIT, resolveLinkPath, workingFolder } from "./links";

describe("console links", () => {
  it.each([
    ["see https://example.com/a.", [{ kind: "web", url: "https://example.com/a" }]],
    ["(at https://example.com/x_(y))!", [{ kind: "web", url: "https://example.com/x_(y)" }]],
    ["(https://example.com/a)", [{ kind: "web", url: "https://example.com/a" }]],
    ["javascript:alert(1) and ftp://x", []],
    [
      '  File "/srv/app/main.py", line 12, in <module>',
      [{ kind: "file", path: "/srv/app/main.py", line: 12, column: null }],
    ],
    [
      "\tat com.acme.app.Main.run(Main.java:42)",
      [{ kind: "file", path: "com/acme/app/Main.java", line: 42, column: null }],
    ],
    ["\tat Foo.kt (Foo.kt:7)", [{ kind: "file", path: "Foo.kt", line: 7, column: null }]],
    ["src/main.rs:10:5: error", [{ kind: "file", path: "src/main.rs", line: 10, column: 5 }]],
    ["file:///home/u/a.ts:3:4", [{ kind: "file", path: "/home/u/a.ts", line: 3, column: 4 }]],
    ["error at ./lib/x.js:8", [{ kind: "file", path: "./lib/x.js", line: 8, column: null }]],
    ["Program.cs(14,9): warning", [{ kind: "file", path: "Program.cs", line: 14, column: 9 }]],
    ["name~b.rs:4 noext:5 x/.c", []],
    ["v1.2.3:4", [{ kind: "file", path: "v1.2.3", line: 4, column: null }]],
  ])("%s", (line, expected) => {
    expect(findLinks(line).map(({ start: _s, end: _e, ...rest }) => rest)).toEqual(expected);
  });

  it("gives link ranges inside the line, web addresses first", () => {
    const line = "x https://h/a.py:3 y.py:4";
    const links = findLinks(line);
    expect(links.map((l) => line.slice(l.start, l.end))).toEqual(["https://h/a.py:3", "y.py:4"]);
  });

  it("skips lines over the limit", () => {
    expect(findLinks(`a.py:1 ${"x".repeat(LINK_LINE_LIMIT)}`)).toEqual([]);
  });

  it("resolves relative paths against the working folder", () => {
    expect(workingFolder("/r", "sub/../app")).toBe("/r/app");
    expect(workingFolder("/r", null)).toBe("/r");
    expect(resolveLinkPath("../x/a.ts", "/r/app")).toBe("/r/x/a.ts");
    expect(resolveLinkPath("/abs/a.ts", "/r")).toBe("/abs/a.ts");
  });
});

describe("terminal links", () => {
  it.each([
    ["open file:///tmp/a.txt, then", [{ kind: "web", url: "file:///tmp/a.txt" }]],
    [
      "src/lib.rs:4:2 and ~/x.py(7:3)",
      [
        { kind: "file", path: "src/lib.rs", line: 4, column: 2 },
        { kind: "file", path: "~/x.py", line: 7, column: 3 },
      ],
    ],
    ['File "/srv/app/main.py", line 12', []],
    ["C:/x/a.c:3 /abs/b.c:4", []],
  ])("%s", (line, expected) => {
    expect(findTerminalLinks(line).map(({ start: _s, end: _e, ...rest }) => rest)).toEqual(expected);
  });
});
