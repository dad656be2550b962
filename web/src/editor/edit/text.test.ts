import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { collectMatches, counterText, DEFAULT_FIND, preserveCase, replacementFor } from "../find/matches";
import { copyReference, humpLeft, humpRight, joinTwo, toggleCase, toggleLineComments } from "./text";

const stops = (s: string) => {
  const out: number[] = [];
  for (let p = 0; p < s.length;) out.push((p = humpRight(s, p)));
  return out.map((p) => s.slice(0, p));
};

describe("camel humps", () => {
  it("stops after each hump moving right, and back moving left", () => {
    expect(stops("parseJSONResponse2_x")).toEqual(["parse", "parseJSON", "parseJSONResponse2", "parseJSONResponse2_x"]);
    expect(stops("XMLParser")).toEqual(["XML", "XMLParser"]);
    expect(humpLeft("XMLParser", 9)).toBe(3);
    expect(humpLeft("foo  bar", 5)).toBe(0);
    expect(humpRight("a  bc", 1)).toBe(5);
  });
});

describe("line comments", () => {
  it.each([
    ["//", ["a", "", "b"], ["//a", "//", "//b"]],
    ["//", ["//a", "//", "//b"], ["a", "", "b"]],
    ["//", ["// x"], [" x"]],
    ["#", ["  x = 1"], ["#  x = 1"]],
    ["REM", ["echo"], ["REM echo"]],
    ["REM", ["REM echo"], ["echo"]],
    ["--", ["-- a", "b"], ["---- a", "--b"]],
  ])("toggles %s over %j", (token, lines, out) => {
    expect(toggleLineComments(lines, token)).toEqual(out);
  });

  const atText = { firstColumn: false, addSpace: true };
  it.each([
    // At the group's least indented text, a space after the token; blank lines get the token alone.
    ["#", ["    x = 1", "", "  y"], atText, ["  #   x = 1", "#", "  # y"]],
    ["#", ["  # x = 1", "  #   y"], atText, ["  x = 1", "    y"]],
    // The first column with a space, and at the text without one.
    ["//", ["  a"], { firstColumn: true, addSpace: true }, ["//   a"]],
    ["//", ["  a", "    b"], { firstColumn: false, addSpace: false }, ["  //a", "  //  b"]],
    // Without the space asked, the one that is there stays when the comment comes off.
    ["//", ["// a"], { firstColumn: true, addSpace: false }, [" a"]],
  ])("toggles %s over %j as the code style %j says", (token, lines, style, out) => {
    expect(toggleLineComments(lines, token, undefined, style)).toEqual(out);
  });
});

describe("join lines and toggle case", () => {
  it.each([
    ["foo(", "  bar)", "foo(bar)"],
    ["a = 1; // one", "// two", "a = 1; // one two"],
    ["x  ", "  .y()", "x.y()"],
    ["", "  z", "z"],
    ["a", "b", "a b"],
    ["# one", "# two", "# one two"],
  ])("joins %j and %j", (a, b, out) => {
    expect(joinTwo(a, b)).toBe(out);
  });

  it("lowers when any letter is upper, else raises, keeping escapes", () => {
    expect(toggleCase(["Hello"])).toEqual(["hello"]);
    expect(toggleCase(["hello"])).toEqual(["HELLO"]);
    expect(toggleCase(["a\\nb"])).toEqual(["A\\nB"]);
    expect(toggleCase(["a", "B"])).toEqual(["a", "b"]);
  });
});

describe("Copy Reference", () => {
  const ref = (language: string, path: string, chain: string[], text = "", line = 7) =>
    copyReference({ language, path, chain, text, line });
  it.each([
    [ref("rust", "src/net/mod.rs", ["impl Display for Addr", "fmt"]), "crate::net::Addr::fmt"],
    [ref("rust", "src/main.rs", []), "crate"],
    // The back end's outline names an impl block without its keyword.
    [ref("rust", "src/net/mod.rs", ["Display for Addr", "fmt"]), "crate::net::Addr::fmt"],
    [ref("rust", "src/a/b.rs", ["impl<T> &mut Wrapper<T>", "get"]), "crate::a::b::Wrapper::get"],
    [ref("java", "src/Foo.java", ["Foo", "bar"], "package com.acme;\n"), "com.acme.Foo#bar"],
    [ref("java", "src/Foo.java", ["Foo"], "package com.acme;\n"), "com.acme.Foo"],
    [ref("kotlin", "a.kt", ["A", "b"], "package p.q\n"), "p.q.A.b"],
    [ref("python", "src/pkg/__init__.py", ["f"]), "pkg.f"],
    [ref("python", "tools/run.py", []), "tools.run"],
    [ref("go", "x/y.go", ["Serve"], "package web\n"), "web.Serve"],
    [ref("cpp", "a.cpp", ["ns", "f"]), "ns::f"],
    [ref("typescript", "web/a.ts", ["A", "m"]), "web/a.ts:A.m"],
    [ref("typescript", "web/a.ts", []), "web/a.ts:7"],
  ])("gives %s", (got, want) => {
    expect(got).toBe(want);
  });
});

describe("find matching and Preserve Case", () => {
  it.each([
    ["fooBar", "bazQux", "bazQux"],
    ["FooBar", "bazQux", "BazQux"],
    ["FOO_BAR", "baz_qux", "BAZ_QUX"],
    ["x", "yz", "yz"],
    ["X", "yz", "Yz"],
    ["123", "abc", "abc"],
  ])("replaces %s with %s as %s", (match, replacement, out) => {
    expect(preserveCase(match, replacement)).toBe(out);
  });

  it("replaces with groups and case kept", () => {
    const state = EditorState.create({ doc: "fooBar FOO_BAR" });
    const o = { ...DEFAULT_FIND, search: "foo_?bar", replace: "baz_qux", regexp: true, preserveCase: true };
    const m = collectMatches(state, o, null).matches;
    expect(m.map((r) => replacementFor(state, o, r))).toEqual(["baz_qux", "BAZ_QUX"]);
    const g = { ...DEFAULT_FIND, search: "(\\w+)@(\\w+)", replace: "$2 at $1", regexp: true };
    const s2 = EditorState.create({ doc: "me@home" });
    expect(replacementFor(s2, g, collectMatches(s2, g, null).matches[0])).toBe("home at me");
  });

  it("counts up to the cap and in a scope, and says when nothing matches", () => {
    const state = EditorState.create({ doc: "a ".repeat(12_000) });
    const all = collectMatches(state, { ...DEFAULT_FIND, search: "a" }, null);
    expect(all.matches.length).toBe(9999);
    expect(all.capped).toBe(true);
    expect(counterText(all, all.matches[2], "a", { noResults: "No results", invalid: "Invalid" })).toBe("3/9999+");
    const scoped = collectMatches(state, { ...DEFAULT_FIND, search: "a" }, { from: 0, to: 10 });
    expect(scoped.matches.length).toBe(5);
    const none = collectMatches(state, { ...DEFAULT_FIND, search: "b" }, null);
    expect(counterText(none, { from: 0, to: 0 }, "b", { noResults: "No results", invalid: "Invalid" })).toBe(
      "No results",
    );
    expect(collectMatches(state, { ...DEFAULT_FIND, search: "(", regexp: true }, null).invalid).toBe(true);
    const words = EditorState.create({ doc: "foo food foo" });
    expect(collectMatches(words, { ...DEFAULT_FIND, search: "foo", wholeWord: true }, null).matches.length).toBe(2);
  });
});
