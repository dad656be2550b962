import { javascript } from "@codemirror/lang-javascript";
import { html } from "@codemirror/lang-html";
import { syntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { expect, test } from "vitest";
import { commentTokensExtension, commentTokensOf } from "./commentTokens";
import { parsedWhole } from "./parsedTesting";

test("the back end's tokens by language id; blank or malformed ones are left out", () => {
  const m = commentTokensOf([
    { id: "python", lineComment: "#", blockComment: null },
    { id: "c", lineComment: "//", blockComment: ["/*", "*/"] },
    { id: "odd", lineComment: " ", blockComment: ["/*"] },
    { id: "", lineComment: "--" },
    { id: "long", lineComment: "x".repeat(40), blockComment: ["/*", "y".repeat(40)] },
    "junk",
  ]);
  expect([...m.entries()]).toEqual([
    ["python", { line: "#" }],
    ["c", { line: "//", block: { open: "/*", close: "*/" } }],
  ]);
  expect(commentTokensOf({ not: "a list" }).size).toBe(0);
});

test("they come before the mode's own, except inside code of an embedded language", () => {
  const plain = EditorState.create({ doc: "x", extensions: [javascript(), commentTokensExtension({ line: "##" })] });
  expect(plain.languageDataAt<{ line?: string }>("commentTokens", 0)[0].line).toBe("##");
  const doc = "<p>a</p><script>let x = 1;</script>";
  const parsed = parsedWhole(
    EditorState.create({
      doc,
      extensions: [html(), commentTokensExtension({ block: { open: "<!--", close: "-->" } })],
    }),
  );
  expect(syntaxTree(parsed).length).toBe(doc.length);
  expect(parsed.languageDataAt<{ block?: { open: string } }>("commentTokens", 1)[0].block?.open).toBe("<!--");
  expect(parsed.languageDataAt<{ line?: string }>("commentTokens", doc.indexOf("let") + 1)[0].line).toBe("//");
});
