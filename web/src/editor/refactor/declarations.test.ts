import { Text } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { declarationFor, javaLevelOf, shownExpression, suggestName } from "./declarations";
import { categoryOf } from "./refactorings";
import { declarationAt, deletionRange } from "./safeDelete";

describe("introduced declarations", () => {
  it.each([
    ["cpp", "variable", "n", "a + b", "auto n = a + b;"],
    ["cpp", "constant", "N", "42", "constexpr auto N = 42;"],
    ["c", "variable", "s", '"hi"', 'const char *s = "hi";'],
    ["c", "constant", "N", "10L", "const long N = 10L;"],
    ["c", "variable", "v", "f(x)", "__auto_type v = f(x);"],
    ["java", "constant", "NAME", '"shop"', 'private static final String NAME = "shop";'],
    ["java", "constant", "RATE", "0.5", "private static final double RATE = 0.5;"],
    ["java", "variable", "size", "list.size()", "var size = list.size();"],
    ["go", "variable", "n", "len(xs)", "n := len(xs)"],
    ["php", "variable", "total", "$a + $b", "$total = $a + $b;"],
    ["python", "variable", "total", "a + b", "total = a + b"],
    ["kotlin", "constant", "MAX", "3", "private const val MAX = 3"],
    ["typescript", "variable", "sum", "a + b", "const sum = a + b;"],
  ] as const)("%s %s %s = %s", (language, what, name, expr, want) =>
    expect(declarationFor(language, what, name, expr)).toEqual({ text: want }),
  );

  it("refuses what it cannot type or does not know", () => {
    expect(declarationFor("java", "constant", "X", "compute()")).toEqual({ refused: "needsType" });
    expect(declarationFor("rust", "constant", "X", "1")).toEqual({ refused: "needsType" });
    expect(declarationFor("lua", "constant", "X", "1")).toEqual({ refused: "unsupported" });
    expect(declarationFor("cobol", "variable", "x", "1")).toEqual({ refused: "unsupported" });
    expect(declarationFor("javascript", "variable", "x", "f()", false)).toEqual({ text: "const x = f()" });
  });

  it("writes Java's variable with var from Java 10 on or when the release is unknown, else with the literal's type", () => {
    expect(declarationFor("java", "variable", "n", "xs.size()", true, 11)).toEqual({ text: "var n = xs.size();" });
    expect(declarationFor("java", "variable", "n", "xs.size()", true, null)).toEqual({ text: "var n = xs.size();" });
    expect(declarationFor("java", "variable", "s", '"a"', true, 8)).toEqual({ text: 'String s = "a";' });
    expect(declarationFor("java", "variable", "n", "xs.size()", true, 8)).toEqual({ refused: "needsVar" });
  });

  it.each([
    ["<properties><maven.compiler.release>17</maven.compiler.release></properties>", 17],
    ["<configuration><source>1.8</source><target>1.8</target></configuration>", 8],
    ["<properties><java.version>21</java.version></properties>", 21],
    ["java { toolchain { languageVersion = JavaLanguageVersion.of(11) } }", 11],
    ["java { toolchain { languageVersion.set(JavaLanguageVersion.of(9)) } }", 9],
    ["sourceCompatibility = JavaVersion.VERSION_1_7", 7],
    ["sourceCompatibility = '1.8'", 8],
    ["tasks.withType<JavaCompile> { options.release.set(17) }", 17],
    ["<project><artifactId>shop</artifactId></project>", null],
  ])("the build file %s compiles for Java %s", (build, level) => expect(javaLevelOf(build)).toBe(level));

  it.each([
    ["length(p, 2)", "variable", "cpp", "length"],
    ["user.getName()", "variable", "java", "name"],
    ["order.totalPrice", "variable", "typescript", "totalPrice"],
    ["order.totalPrice", "constant", "typescript", "TOTAL_PRICE"],
    ['"literal"', "variable", "cpp", "value"],
    ["42", "constant", "java", "VALUE"],
    ["w * h", "variable", "cpp", "value"],
  ] as const)("names %s as a %s in %s: %s", (expr, what, language, want) =>
    expect(suggestName(expr, what, language)).toBe(want),
  );

  it("shows a long expression cut", () => {
    expect(shownExpression("a +\n   b")).toBe("a + b");
    expect(shownExpression("x".repeat(70))).toBe(`${"x".repeat(59)}…`);
  });
});

describe("refactor categories", () => {
  it.each([
    [{ title: "Extract to function", kind: "refactor" }, "extract"],
    [{ title: "Extract subexpression to variable", kind: "refactor" }, "introduce"],
    [{ title: "Extract", kind: "refactor.extract.constant" }, "introduce"],
    [{ title: "Inline variable", kind: "refactor.inline" }, "inline"],
    [{ title: "Move function body to declaration", kind: "refactor" }, "move"],
    [{ title: "Change signature", kind: "refactor" }, "changeSignature"],
    [{ title: "Convert to raw string", kind: "refactor.rewrite" }, "rewrite"],
    [{ title: "Remove using namespace", kind: "refactor" }, "delete"],
    [{ title: "Expand auto type", kind: "refactor" }, "other"],
  ])("%o is %s", (action, want) => expect(categoryOf(action)).toBe(want));
});

describe("safe delete", () => {
  const r = (sl: number, sc: number, el: number, ec: number) => ({
    start: { line: sl, col: sc },
    end: { line: el, col: ec },
  });

  it("takes the innermost declaration whose name holds the caret", () => {
    const inner = { name: "m", kind: "method", range: r(2, 2, 4, 3), selectionRange: r(2, 7, 2, 8), children: [] };
    const outer = { name: "C", kind: "class", range: r(1, 0, 5, 1), selectionRange: r(1, 6, 1, 7), children: [inner] };
    expect(declarationAt([outer], { line: 2, col: 8 })?.name).toBe("m");
    expect(declarationAt([outer], { line: 1, col: 6 })?.name).toBe("C");
    expect(declarationAt([outer], { line: 3, col: 4 })).toBeNull();
  });

  it("removes whole lines with the documentation right above, else only the text", () => {
    const doc = Text.of(["int a;", "/** Adds. */", "int add(int x) {", "  return x;", "}", "int b;"]);
    const from = doc.line(3).from;
    const to = doc.line(5).to;
    const cut = deletionRange(doc, from, to);
    expect(doc.sliceString(cut.from, cut.to)).toBe("/** Adds. */\nint add(int x) {\n  return x;\n}\n");
    const shared = Text.of(["int a; int b;"]);
    expect(deletionRange(shared, 7, 13)).toEqual({ from: 7, to: 13 });
    const docs = Text.of(["/// one", "/// two", "void f();"]);
    expect(deletionRange(docs, docs.line(3).from, docs.line(3).to)).toEqual({ from: 0, to: docs.length });
  });
});
