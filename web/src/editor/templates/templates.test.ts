import { describe, expect, it } from "vitest";
import { BUILTIN_LIVE, BUILTIN_POSTFIX, SURROUND } from "./builtins";
import { postfixCandidates, postfixExpressionStart, toSnippet, wrapCompound } from "./expand";
import { evaluate, expandTemplate, formatDate, parseBody, wordsOf } from "./language";
import { readTemplateSettings } from "./settings";

const noVars = new Map<string, string>();

describe("the template language", () => {
  it.each([
    ["a $$ b", [{ kind: "text", text: "a $ b" }]],
    ["$1$ x", [{ kind: "text", text: "$1$ x" }]],
    [
      "x $NAME$ y",
      [
        { kind: "text", text: "x " },
        { kind: "var", name: "NAME" },
        { kind: "text", text: " y" },
      ],
    ],
    ["$END$$SELECTION$", [{ kind: "end" }, { kind: "selection" }]],
    ["cost: $", [{ kind: "text", text: "cost: $" }]],
  ])("parses %j", (body, parts) => {
    expect(parseBody(body)).toEqual(parts);
  });

  it("links every use of a variable and puts the caret at $END$", () => {
    const e = expandTemplate({ body: "for ($I$ = 0; $I$ < n; $I$++) {$END$}" });
    expect(e.text).toBe("for ( = 0;  < n; ++) {}");
    expect(e.fields).toEqual([
      {
        name: "I",
        ranges: [
          { from: 5, to: 5 },
          { from: 11, to: 11 },
          { from: 17, to: 17 },
        ],
      },
    ]);
    expect(e.end).toBe(e.text.length - 1);
  });

  it("evaluates defaults, references and functions in definition order", () => {
    const e = expandTemplate({
      body: "$A$ $B$ $C$",
      variables: [
        { name: "A", expression: "", defaultValue: '"someName"', skipIfDefined: false },
        { name: "B", expression: "capitalize(A)", defaultValue: "", skipIfDefined: true },
        { name: "C", expression: 'snakeCase(concat(A, "Tail"))', defaultValue: "", skipIfDefined: false },
      ],
    });
    expect(e.text).toBe("someName SomeName some_name_tail");
    // B has a value and skipIfDefined: text, not a field.
    expect(e.fields.map((f) => f.name)).toEqual(["A", "C"]);
  });

  it("inserts a value holding a brace as text, not as a field", () => {
    const e = expandTemplate({
      body: "$X$",
      predefined: {},
      variables: [{ name: "X", expression: '"{a}"', defaultValue: "", skipIfDefined: false }],
    });
    expect(e.text).toBe("{a}");
    expect(e.fields).toEqual([]);
  });

  it("re-indents the selection under the template's line", () => {
    const e = expandTemplate({
      body: "if (x) {\n\t$SELECTION$\n}",
      selection: "    a();\n      b();",
      indentUnit: "  ",
    });
    expect(e.text).toBe("if (x) {\n  a();\n    b();\n}");
  });

  it.each([
    ["unknown(1)", ""],
    ["'it''s'", ""],
    ['lowercaseAndDash("XMLHttpRequest")', "xml-http-request"],
    ["capitalizeAndUnderscore('fooBar')", "FOO_BAR"],
    ["camelCase('some-thing_else')", "someThingElse"],
    ['pascalCase("a b")', "AB"],
    ['"a\\"b"', 'a"b'],
  ])("evaluates %s", (src, out) => {
    expect(evaluate(src, noVars, {})).toBe(out);
  });

  it("splits words and formats dates", () => {
    expect(wordsOf("parseHTTPResponse_code2")).toEqual(["parse", "HTTP", "Response", "code2"]);
    const d = new Date(2026, 0, 5, 7, 8, 9);
    expect(formatDate(d)).toBe("2026-01-05");
    expect(formatDate(d, "EEE, d MMMM yy 'at' HH:mm:ss")).toBe("Mon, 5 January 26 at 07:08:09");
  });

  it("writes the expansion in the snippet form, braces escaped", () => {
    const e = expandTemplate({ body: "if ($C$) {\n\t$END$\n}" });
    expect(toSnippet(e)).toBe("if (${1:}) \\{\n\t${0:}\n\\}");
  });
});

describe("postfix and surround tables", () => {
  it("finds the expression before the dot over calls, members and strings", () => {
    const line = "  foo.bar(baz[1], 'x').qux.if";
    expect(line.slice(postfixExpressionStart(line, line.length - 3), line.length - 3)).toBe("foo.bar(baz[1], 'x').qux");
    expect(postfixExpressionStart("x = .if", 4)).toBe(-1);
  });

  it.each([
    ["a == b", ["b", "a == b"]],
    ["x = a + b * c", ["c", "b * c", "a + b * c"]],
    ["f(x) && y.z", ["y.z", "f(x) && y.z"]],
    ["xs.map(v => v", ["v"]],
    ["a == -b", ["b"]],
    ["  ready", ["ready"]],
  ])("offers the expressions before the dot of %j, innermost first", (line, want) => {
    expect(postfixCandidates(line, line.length).map((start) => line.slice(start))).toEqual(want);
  });

  it.each([
    ["a == b", "(a == b)"],
    ["a.b?.c", "a.b?.c"],
    ["std::mem", "std::mem"],
    ["f(a, b)", "f(a, b)"],
    ["x ? y : z", "(x ? y : z)"],
  ])("wraps a compound %s", (expr, out) => {
    expect(wrapCompound(expr)).toBe(out);
  });

  it("expands a postfix body around the expression", () => {
    const not = BUILTIN_POSTFIX.find((t) => t.id === "ts.not")!;
    expect(not.wrapCompound).toBe(true);
    expect(expandTemplate({ body: not.body, predefined: { EXPR: wrapCompound("a == b") } }).text).toBe("!(a == b)");
    const v = BUILTIN_POSTFIX.find((t) => t.id === "ts.const")!;
    expect(expandTemplate({ body: v.body, variables: v.variables, predefined: { EXPR: "load()" } }).text).toBe(
      "const value = load();",
    );
  });

  it.each([
    // The suggested name and the loop names go through the naming; Go's blank `_` and other values do not.
    ["ts.var", { EXPR: "load()" }, { suggestedName: "load" }, "const load1 = load();"],
    ["ts.for", { EXPR: "items" }, {}, "for (const item1 of items) {\n\t\n}"],
    ["go.for", { EXPR: "xs" }, {}, "for _, item1 := range xs {\n\t\n}"],
    ["go.forr", { EXPR: "xs" }, {}, "for _, v1 := range xs {\n\t\n}"],
    ["ts.cast", { EXPR: "x" }, {}, "(() x)"],
  ])("writes the names %s binds through the naming", (id, predefined, ctx, want) => {
    const t = [...BUILTIN_POSTFIX, ...BUILTIN_LIVE].find((x) => x.id === id)!;
    const freshName = (guess: string) => `${guess}1`;
    expect(expandTemplate({ body: t.body, variables: t.variables, predefined, ctx: { ...ctx, freshName } }).text).toBe(
      want,
    );
  });

  it("names each built-in once, by group and abbreviation", () => {
    const ids = BUILTIN_LIVE.map((t) => t.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids).toEqual(expect.arrayContaining(["ts.fori", "rust.derive", "any.todo", "surround.html.T"]));
    expect(new Set(BUILTIN_POSTFIX.map((t) => t.id)).size).toBe(BUILTIN_POSTFIX.length);
    expect(SURROUND.every(([, body]) => body.includes("$SELECTION$"))).toBe(true);
  });

  it("gives Rust's derive its default traits", () => {
    const t = BUILTIN_LIVE.find((x) => x.id === "rust.derive")!;
    expect(expandTemplate({ body: t.body, variables: t.variables }).text).toBe("#[derive(Debug, Clone)]");
  });
});

describe("template settings", () => {
  it("falls back to the defaults and drops what does not fit", () => {
    expect(readTemplateSettings("{nope").emmet).toBe(true);
    const s = readTemplateSettings(
      JSON.stringify({
        emmet: false,
        postfix: "yes",
        disabledLive: ["ts.log", 3],
        userTemplates: [
          { id: "me.x", abbrev: "x", body: "X", group: "me", contexts: ["any"] },
          { id: "me.y", abbrev: "y", body: "Y", group: "me" },
        ],
      }),
    );
    expect(s.emmet).toBe(false);
    expect(s.postfix).toBe(true);
    expect(s.disabledLive).toEqual(["ts.log"]);
    expect(s.userTemplates.map((t) => t.id)).toEqual(["me.x"]);
  });
});
