// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { passesAccess, storedAccessFilter } from "./access";
import { matchesFilter } from "./Chooser";
import { hierarchies, incompleteNote, nodesOf, stepHierarchy } from "./hierarchy";
import { firstHoverLine } from "./links";
import { markerKinds, superMarkOf } from "./markers";
import { markActiveResults, registerResultsWindow, resultsWindowInUse } from "./occurrences";
import { enclosingAt, flatten, memberFrom, memberStarts } from "./structure";
import { inlineTestModule, isTest, newInlineTests, rankCandidates, sourceNames, testNames } from "./tests";
import { stepEntry } from "../lsp/NavigationWindows";
import type { OutlineEntry } from "../refactor/api";
import type { UsageEntry } from "../lsp/navigation";

const r = (l1: number, c1: number, l2: number, c2: number) => ({
  start: { line: l1, col: c1 },
  end: { line: l2, col: c2 },
});
const entry = (
  name: string,
  kind: string,
  range: ReturnType<typeof r>,
  children: OutlineEntry[] = [],
): OutlineEntry => ({
  name,
  kind,
  range,
  selectionRange: { start: range.start, end: range.start },
  children,
});

// class Shop { size() … total() … }  function main() …
const OUTLINE = [
  entry("Shop", "class", r(0, 0, 10, 1), [
    entry("size", "method", r(2, 2, 4, 3)),
    entry("total", "method", r(6, 2, 8, 3)),
  ]),
  entry("count", "variable", r(12, 0, 12, 10)),
  entry("main", "function", r(14, 0, 16, 1)),
];

describe("structure", () => {
  const flat = flatten(OUTLINE);
  const starts = memberStarts(flat);

  it.each([
    [0, 1, 2],
    [3, 1, 6],
    [6, 1, 14],
    [14, 1, null],
    [7, -1, 6],
    [6, -1, 2],
    [2, -1, 0],
    [0, -1, null],
  ])("from line %i a step of %i reaches line %j", (line, step, want) => {
    expect(memberFrom(starts, line, step as 1 | -1)?.line ?? null).toBe(want);
  });

  it("leaves variables out of the members", () => {
    expect(starts.map((s) => s.line)).toEqual([0, 2, 6, 14]);
  });

  it.each([
    [{ line: 3, col: 4 }, "size"],
    [{ line: 5, col: 0 }, "Shop"],
    [{ line: 11, col: 0 }, null],
  ])("the element around %j is %j", (caret, want) => {
    expect(enclosingAt(flat, caret)?.entry.name ?? null).toBe(want);
  });
});

describe("the chooser's filter", () => {
  it.each([
    ["circ le", "circle.cpp:3", true],
    ["CPP3", "circle.cpp:3", true],
    ["sq", "circle.cpp:3", false],
    ["", "anything", true],
  ])("%j in %j: %s", (filter, label, want) => {
    expect(matchesFilter(filter, label)).toBe(want);
  });
});

describe("access filters", () => {
  it.each([
    [{ read: true, write: false }, "read", true],
    [{ read: true, write: false }, "write", false],
    [{ read: false, write: true }, undefined, false],
    [{ read: false, write: true }, "readWrite", true],
  ])("%j lets %j through: %s", (f, access, want) => {
    expect(passesAccess(f, { access })).toBe(want);
  });

  it("ignores a stored filter that hides both", () => {
    localStorage.setItem("tarnwick.usages.accessFilter.v1", JSON.stringify({ read: false, write: false }));
    expect(storedAccessFilter()).toEqual({ read: true, write: true });
    localStorage.setItem("tarnwick.usages.accessFilter.v1", JSON.stringify({ read: false }));
    expect(storedAccessFilter()).toEqual({ read: false, write: true });
  });
});

describe("moving between usages", () => {
  const at = (path: string, line: number): UsageEntry => ({ target: { root: "/r", path, line, col: 0 }, text: "" });
  const order = [at("a.ts", 1), at("a.ts", 5), at("b.ts", 2)];
  const key = (e: UsageEntry) => `/r\u0000${e.target.path}\u0000${e.target.line}\u00000`;

  it("crosses files, wraps, and skips excluded entries", () => {
    expect(stepEntry(order, new Set(), null, 1)).toBe(order[0]);
    expect(stepEntry(order, new Set(), key(order[1]), 1)).toBe(order[2]);
    expect(stepEntry(order, new Set(), key(order[2]), 1)).toBe(order[0]);
    expect(stepEntry(order, new Set([key(order[1])]), key(order[0]), 1)).toBe(order[2]);
    expect(stepEntry(order, new Set(), key(order[0]), -1)).toBe(order[2]);
  });
});

describe("hierarchy nodes", () => {
  it("keeps a relative once under its parent", () => {
    const item = {
      name: "f",
      uri: "file:///a.cpp",
      range: { start: { line: 1, character: 0 }, end: { line: 1, character: 1 } },
    };
    expect(nodesOf([item, { ...item }, { ...item, name: "g" }]).map((n) => n.item.name)).toEqual(["f", "g"]);
  });
});

describe("Go to Test", () => {
  it.each([
    ["src/cart.test.ts", true],
    ["src/cart.ts", false],
    ["pkg/cart_test.go", true],
    ["app/test_cart.py", true],
    ["src/test/java/shop/CartTest.java", true],
    ["src/main/java/shop/Cart.java", false],
    ["lib/cart_unittest.cc", true],
    ["__tests__/cart.js", true],
  ])("%s is a test: %s", (path, want) => {
    expect(isTest(path)).toBe(want);
  });

  it("names the tests of a source and the subject of a test", () => {
    expect(testNames("pkg/cart.go")).toEqual(["cart_test.go"]);
    expect(testNames("src/cart.ts")).toEqual(["cart.test.ts", "cart.spec.ts"]);
    expect(testNames("app/cart.py")).toEqual(["test_cart.py", "cart_test.py"]);
    expect(sourceNames("pkg/cart_test.go")).toEqual(["cart.go"]);
    expect(sourceNames("src/test/java/shop/CartTest.java")).toEqual(["Cart.java"]);
    expect(sourceNames("src/cart.spec.ts")).toContain("cart.ts");
  });

  it("prefers the candidate in the same folder", () => {
    expect(rankCandidates("pkg/cart.go", ["other/cart_test.go", "pkg/cart_test.go"])).toEqual([
      "pkg/cart_test.go",
      "other/cart_test.go",
    ]);
  });
});

describe("Rust's inline tests", () => {
  it.each([
    ["fn a() {}\n\n#[cfg(test)]\nmod tests {\n}\n", { line: 3, name: "tests" }],
    ["#[cfg(test)]\n#[allow(unused)]\npub(crate) mod checks {}\n", { line: 2, name: "checks" }],
    ["#[cfg(test)] mod t;", { line: 0, name: "t" }],
    ['#[cfg(feature = "x")]\nmod tests {}\n', null],
    ["mod tests {}\n", null],
  ])("finds the module of %j", (source, want) => {
    expect(inlineTestModule(source)).toEqual(want);
  });

  it("appends a module with an empty test and puts the caret in it", () => {
    const source = "pub fn add(a: i32) -> i32 { a }\n";
    const { insert, caret } = newInlineTests(source);
    const after = source + insert;
    expect(after).toBe(
      "pub fn add(a: i32) -> i32 { a }\n\n#[cfg(test)]\nmod tests {\n    use super::*;\n\n    #[test]\n    fn it_works() {\n        \n    }\n}\n",
    );
    expect(after.slice(0, caret).endsWith("fn it_works() {\n        ")).toBe(true);
    expect(inlineTestModule(after)?.name).toBe("tests");
  });
});

describe("the navigation link's hover line", () => {
  it.each([
    ["```java\npublic class java.lang.Object\n```\nThe root.", "public class java.lang.Object"],
    ["\n\nFirst prose line\nsecond", "First prose line"],
    ["```\n\n  int x  \n```", "int x"],
    ["", null],
    ["x".repeat(201), `${"x".repeat(199)}…`],
    ["y".repeat(200), "y".repeat(200)],
  ])("of %j is %j", (markdown, want) => {
    expect(firstHoverLine(markdown)).toBe(want);
  });
});

describe("the gutter's super side", () => {
  const member = (owner: string, abstract: boolean) => ({
    name: "area",
    owner,
    abstract,
    target: { root: "/r", path: `${owner}.java`, line: 3, col: 4 },
  });

  it("implements what is only declared above, overrides what has a body", () => {
    expect(superMarkOf("area", 5, [member("Shape", true)])).toMatchObject({
      kind: "implementing",
      tooltip: "Implements method in Shape",
      chooserTitle: "Choose Super Method of area (1 found)",
    });
    expect(superMarkOf("area", 5, [member("Base", false), member("Shape", true)])).toMatchObject({
      kind: "overriding",
      tooltip: "Overrides method in Base, Shape",
    });
    expect(superMarkOf("area", 5, [])).toBeNull();
  });

  it.each([
    [{}, { inheritors: true, supers: true }],
    [{ editor: { showGutterIcons: false } }, { inheritors: false, supers: false }],
    [{ editor: { gutterIconsDisabled: ["supers"] } }, { inheritors: true, supers: false }],
    [{ editor: { gutterIconsDisabled: ["inheritors"] } }, { inheritors: false, supers: true }],
  ])("reads %j as %j", (settings, want) => {
    expect(markerKinds(settings)).toEqual(want);
  });
});

describe("the hierarchies' incomplete notes", () => {
  it.each([
    ["indexing", "May be incomplete: the language server is still indexing."],
    ["tooManyFiles", "May be incomplete: too many files mention 'area' to search them all."],
    ["filesSkipped", "May be incomplete: some files that mention 'area' are too large or unreadable."],
    [null, null],
    ["somethingElse", null],
  ])("for %s", (incomplete, want) => {
    expect(incompleteNote({ incomplete, name: "area" })).toBe(want);
  });
});

describe("Next and Previous Occurrence", () => {
  it("go to the results window in use, else to the first one shown", () => {
    const shown = { a: true, b: true };
    registerResultsWindow("test.a", { shown: () => shown.a, step: () => true });
    registerResultsWindow("test.b", { shown: () => shown.b, step: () => true });
    markActiveResults("test.b");
    expect(resultsWindowInUse()).toBe("test.b");
    shown.b = false;
    // The other windows registered before these are not shown here.
    expect(resultsWindowInUse()).toBe("test.a");
    shown.a = false;
    expect(resultsWindowInUse()).toBeNull();
  });

  it("step a hierarchy's rows round, both ways", () => {
    const item = (name: string) => ({
      name,
      kind: 12,
      uri: `untitled://${name}`,
      range: { start: { line: 0, character: 0 }, end: { line: 0, character: 1 } },
    });
    const nodes = nodesOf([item("a"), item("b"), item("c")]);
    hierarchies.call.set({
      kind: "call",
      threadId: "t-none",
      name: "f",
      direction: "incoming",
      doc: 1,
      pos: { line: 0, character: 0 },
      nodes,
      loading: false,
      failure: null,
      offered: true,
      incomplete: null,
      selected: null,
    });
    const selected = () => nodes.find((n) => n.key === hierarchies.call.get()?.selected)?.item.name;
    expect(stepHierarchy("call", 1)).toBe(true);
    expect(selected()).toBe("a");
    stepHierarchy("call", -1);
    expect(selected()).toBe("c");
    stepHierarchy("call", 1);
    expect(selected()).toBe("a");
    hierarchies.call.set(null);
    expect(stepHierarchy("call", 1)).toBe(false);
  });
});
