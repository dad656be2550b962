// Where an extraction's declaration goes when a name it reads is bound in a nested scope, and the
// text it writes there, over the syntax trees' node kinds of each language.
import { describe, expect, it } from "vitest";
import {
  extractPlace,
  innermostScope,
  placedEdits,
  readScopes,
  type Bindings,
  type PlacedEdit,
  type SyntaxSpan,
} from "./extractPlace";

// The span of the `nth` copy of `needle` in `text`, as a node of `kind`.
function node(text: string, kind: string, needle: string, nth = 0): SyntaxSpan {
  let from = -1;
  for (let i = 0; i <= nth; i++) from = text.indexOf(needle, from + 1);
  if (from < 0) throw new Error(`no ${needle}`);
  return { kind, from, to: from + needle.length };
}

const applied = (text: string, edits: PlacedEdit[]) =>
  [...edits].sort((a, b) => b.from - a.from).reduce((t, e) => t.slice(0, e.from) + e.insert + t.slice(e.to), text);

const lineBefore = (text: string) => (at: number) => text.slice(text.lastIndexOf("\n", at - 1) + 1, at);
const lineStart = (text: string, at: number) => {
  const from = text.lastIndexOf("\n", at - 1) + 1;
  return from + /^\s*/.exec(text.slice(from))![0].length;
};
const indentOf = (text: string) => (at: number) => /^[ \t]*/.exec(text.slice(text.lastIndexOf("\n", at - 1) + 1))![0];

interface Case {
  what: string;
  language: string;
  text: string;
  // The node chain of the first occurrence, innermost first: [kind, text, nth copy].
  chain: [string, string, number?][];
  // Which node of the chain is the scope of the name read; null: none.
  scope: number | null;
  occurrences?: number;
  declaration: string;
  name?: string;
  unit?: string;
  // The text written, or the place's kind when it is "line" or a refusal.
  expected: string;
}

const CASES: Case[] = [
  {
    what: "an arrow function's expression body becomes a block that returns it",
    language: "typescript",
    text: "function f(xs: number[]) {\n  return xs.map((v) => v * 2 + 1);\n}\n",
    chain: [
      ["binary_expression", "v * 2"],
      ["binary_expression", "v * 2 + 1"],
      ["arrow_function", "(v) => v * 2 + 1"],
      ["arguments", "((v) => v * 2 + 1)"],
      ["return_statement", "return xs.map((v) => v * 2 + 1);"],
      ["statement_block", "{\n  return xs.map((v) => v * 2 + 1);\n}"],
    ],
    scope: 2,
    declaration: "const value = v * 2;",
    expected:
      "function f(xs: number[]) {\n  return xs.map((v) => {\n    const value = v * 2;\n    return value + 1;\n  });\n}\n",
  },
  {
    what: "every copy in the arrow's body is named",
    language: "javascript",
    text: "const f = (v) => v * 2 + v * 2;\n",
    chain: [
      ["binary_expression", "v * 2"],
      ["binary_expression", "v * 2 + v * 2"],
      ["arrow_function", "(v) => v * 2 + v * 2"],
      ["variable_declarator", "f = (v) => v * 2 + v * 2"],
    ],
    scope: 2,
    occurrences: 2,
    declaration: "const value = v * 2;",
    expected: "const f = (v) => {\n  const value = v * 2;\n  return value + value;\n};\n",
  },
  {
    what: "a block written on one line: the statement goes under the declaration, one level in",
    language: "typescript",
    text: "const g = (v: number) => { return v * 2 + 1; };\n",
    chain: [
      ["binary_expression", "v * 2"],
      ["binary_expression", "v * 2 + 1"],
      ["return_statement", "return v * 2 + 1;"],
      ["statement_block", "{ return v * 2 + 1; }"],
      ["arrow_function", "(v: number) => { return v * 2 + 1; }"],
    ],
    scope: 4,
    declaration: "const value = v * 2;",
    expected: "const g = (v: number) => {\n  const value = v * 2;\n  return value + 1; };\n",
  },
  {
    what: "a lone expression statement in such a block is replaced by the declaration",
    language: "typescript",
    text: "xs.forEach((v) => { log(v); });\n",
    chain: [
      ["call_expression", "log(v)"],
      ["expression_statement", "log(v);"],
      ["statement_block", "{ log(v); }"],
      ["arrow_function", "(v) => { log(v); }"],
    ],
    scope: 3,
    declaration: "const log1 = log(v);",
    name: "log1",
    expected: "xs.forEach((v) => { const log1 = log(v); });\n",
  },
  {
    what: "a statement that starts its line keeps the line's place",
    language: "typescript",
    text: "xs.map((v) => {\n  return v * 2 + 1;\n});\n",
    chain: [
      ["binary_expression", "v * 2"],
      ["binary_expression", "v * 2 + 1"],
      ["return_statement", "return v * 2 + 1;"],
      ["statement_block", "{\n  return v * 2 + 1;\n}"],
      ["arrow_function", "(v) => {\n  return v * 2 + 1;\n}"],
    ],
    scope: 4,
    declaration: "const value = v * 2;",
    expected: "line",
  },
  {
    what: "a statement that goes on from an earlier line: the declaration goes above its first line",
    language: "typescript",
    text: "xs.map((v) => {\n  return f(\n    v * 2);\n});\n",
    chain: [
      ["binary_expression", "v * 2"],
      ["arguments", "(\n    v * 2)"],
      ["call_expression", "f(\n    v * 2)"],
      ["return_statement", "return f(\n    v * 2);"],
      ["statement_block", "{\n  return f(\n    v * 2);\n}"],
      ["arrow_function", "(v) => {\n  return f(\n    v * 2);\n}"],
    ],
    scope: 5,
    declaration: "const value = v * 2;",
    expected: "xs.map((v) => {\n  const value = v * 2;\n  return f(\n    value);\n});\n",
  },
  {
    what: "a name of the file's own scope keeps the line",
    language: "typescript",
    text: "const k = 2;\nconsole.log(k * 2);\n",
    chain: [
      ["binary_expression", "k * 2"],
      ["arguments", "(k * 2)"],
      ["call_expression", "console.log(k * 2)"],
      ["expression_statement", "console.log(k * 2);"],
      ["program", "const k = 2;\nconsole.log(k * 2);\n"],
    ],
    scope: 4,
    declaration: "const value = k * 2;",
    expected: "line",
  },
  {
    what: "no name bound in the file keeps the line",
    language: "typescript",
    text: "console.log(Math.PI * 2);\n",
    chain: [["binary_expression", "Math.PI * 2"]],
    scope: null,
    declaration: "const value = Math.PI * 2;",
    expected: "line",
  },
  {
    what: "a loop's own variable read in its header has no place",
    language: "typescript",
    text: "for (let i = 0; i < n * i; i++) {}\n",
    chain: [
      ["binary_expression", "n * i"],
      ["binary_expression", "i < n * i"],
      ["for_statement", "for (let i = 0; i < n * i; i++) {}"],
      ["program", "for (let i = 0; i < n * i; i++) {}\n"],
    ],
    scope: 2,
    declaration: "const value = n * i;",
    expected: "refused noPlace",
  },
  {
    what: "a Python comprehension holds no statement",
    language: "python",
    text: "def f(xs):\n    return [v * 2 + 1 for v in xs]\n",
    chain: [
      ["binary_operator", "v * 2"],
      ["binary_operator", "v * 2 + 1"],
      ["list_comprehension", "[v * 2 + 1 for v in xs]"],
      ["return_statement", "return [v * 2 + 1 for v in xs]"],
      ["block", "return [v * 2 + 1 for v in xs]"],
      ["function_definition", "def f(xs):\n    return [v * 2 + 1 for v in xs]"],
    ],
    scope: 2,
    declaration: "value = v * 2",
    expected: "refused comprehension",
  },
  {
    what: "a Python lambda holds no statement",
    language: "python",
    text: "g = lambda v: v * 2 + 1\n",
    chain: [
      ["binary_operator", "v * 2"],
      ["binary_operator", "v * 2 + 1"],
      ["lambda", "lambda v: v * 2 + 1"],
      ["assignment", "g = lambda v: v * 2 + 1"],
    ],
    scope: 2,
    declaration: "value = v * 2",
    expected: "refused lambda",
  },
  {
    what: "a Python function on one line: its first statement goes to a line of its own",
    language: "python",
    text: "def f(v): return v * 2 + 1\n",
    chain: [
      ["binary_operator", "v * 2"],
      ["binary_operator", "v * 2 + 1"],
      ["return_statement", "return v * 2 + 1"],
      ["block", "return v * 2 + 1"],
      ["function_definition", "def f(v): return v * 2 + 1"],
    ],
    scope: 4,
    declaration: "value = v * 2",
    unit: "    ",
    expected: "def f(v):\n    value = v * 2\n    return value + 1\n",
  },
  {
    what: "a later statement of a Python one-line suite has no place",
    language: "python",
    text: "def f(v): a = 1; return v * 2\n",
    chain: [
      ["binary_operator", "v * 2"],
      ["return_statement", "return v * 2"],
      ["block", "a = 1; return v * 2"],
      ["function_definition", "def f(v): a = 1; return v * 2"],
    ],
    scope: 3,
    declaration: "value = v * 2",
    expected: "refused noPlace",
  },
  {
    what: "a Go closure on one line: its statement goes under the declaration",
    language: "go",
    text: "func main() {\n\tapply(func(v int) int { return v*2 + 1 })\n}\n",
    chain: [
      ["binary_expression", "v*2"],
      ["binary_expression", "v*2 + 1"],
      ["return_statement", "return v*2 + 1"],
      ["statement_list", "return v*2 + 1"],
      ["block", "{ return v*2 + 1 }"],
      ["func_literal", "func(v int) int { return v*2 + 1 }"],
    ],
    scope: 5,
    declaration: "value := v*2",
    unit: "\t",
    expected: "func main() {\n\tapply(func(v int) int {\n\t\tvalue := v*2\n\t\treturn value + 1 })\n}\n",
  },
  {
    what: "a Rust closure's expression body becomes a block that ends with it",
    language: "rust",
    text: "let f = |v| v * 2 + 1;\n",
    chain: [
      ["binary_expression", "v * 2"],
      ["binary_expression", "v * 2 + 1"],
      ["closure_expression", "|v| v * 2 + 1"],
      ["let_declaration", "let f = |v| v * 2 + 1;"],
    ],
    scope: 2,
    declaration: "let value = v * 2;",
    expected: "let f = |v| { let value = v * 2; value + 1 };\n",
  },
  {
    what: "a language without scopes keeps the line",
    language: "java",
    text: "xs.map(v -> v * 2 + 1);\n",
    chain: [
      ["binary_expression", "v * 2"],
      ["lambda_expression", "v -> v * 2 + 1"],
    ],
    scope: 1,
    declaration: "var value = v * 2;",
    expected: "line",
  },
];

describe("the place of an extraction's declaration", () => {
  it.each(CASES)("$what", (c) => {
    const chain = c.chain.map(([kind, needle, nth]) => node(c.text, kind, needle, nth));
    const scope = c.scope === null ? null : chain[c.scope];
    const first = chain[0];
    const place = extractPlace(c.language, chain, scope, lineStart(c.text, first.from), lineBefore(c.text));
    if (place.kind === "line" || place.kind === "refused") {
      expect(place.kind === "refused" ? `refused ${place.reason}` : "line").toBe(c.expected);
      return;
    }
    const name = c.name ?? "value";
    const occurrences = Array.from({ length: c.occurrences ?? 1 }, (_, i) =>
      node(c.text, "", c.text.slice(first.from, first.to), i),
    );
    const source = c.text.slice(first.from, first.to);
    const statement = place.kind === "statement" ? c.text.slice(place.statement.from, place.statement.to) : "";
    const { edits, names } = placedEdits(c.text, place, occurrences, c.declaration, name, {
      indent: indentOf(c.text),
      unit: c.unit ?? "  ",
      semicolons: true,
      wholeStatement: statement === source || statement === `${source};`,
    });
    const written = applied(c.text, edits);
    expect(written).toBe(c.expected);
    // The declaration's name and each use of it, where the in-place rename takes them.
    expect(names).toHaveLength(1 + (c.occurrences ?? 1) - (place.kind === "statement" && edits.length === 1 ? 1 : 0));
    for (const at of names) expect(written.slice(at, at + name.length)).toBe(name);
  });

  it("takes the innermost scope that holds the expression, not one inside it", () => {
    const expression = { from: 20, to: 30 };
    const scopes = [
      { from: 0, to: 100 },
      { from: 10, to: 40 },
      { from: 22, to: 28 },
      { from: 50, to: 60 },
    ];
    expect(innermostScope(scopes, expression)).toEqual({ from: 10, to: 40 });
    expect(innermostScope([{ from: 22, to: 28 }], expression)).toBeNull();
    expect(innermostScope([], expression)).toBeNull();
  });

  it("tells copies that read the same bindings from those that read others", () => {
    // `(v) => v * 2` twice, each `v` its own arrow's, and `v * 2` once more where `v` is the file's.
    const text = "const v = 1;\nf((v) => v * 2, (v) => v * 2, v * 2, (x) => x + v, (x) => x + v);\n";
    const at = (needle: string, nth: number) => node(text, "", needle, nth);
    const arrow = (nth: number) => at("(v) => v * 2", nth);
    const file = { from: 0, to: text.length };
    const bindings: Bindings = new Map([
      [
        "v",
        [
          { at: at("v", 0), scope: file },
          { at: at("v", 1), scope: arrow(0) },
          { at: at("v", 2), scope: arrow(0) },
          { at: at("v", 3), scope: arrow(1) },
          { at: at("v", 4), scope: arrow(1) },
          { at: at("v", 5), scope: file },
          { at: at("v", 6), scope: file },
          { at: at("v", 7), scope: file },
        ],
      ],
      [
        "x",
        [0, 1, 2, 3].map((i) => ({
          at: at("x", i),
          scope: at(`(x) => x + v`, i >> 1),
        })),
      ],
    ]);
    const copies = [0, 1, 2].map((i) => readScopes(bindings, at("v * 2", i)).join(" "));
    expect(copies[0]).not.toBe(copies[1]);
    expect(copies[1]).not.toBe(copies[2]);
    // A closure's own parameter is alike in both copies.
    expect(readScopes(bindings, at("(x) => x + v", 0))).toEqual(readScopes(bindings, at("(x) => x + v", 1)));
  });
});
