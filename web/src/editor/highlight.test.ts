import { html } from "@codemirror/lang-html";
import { javascript, javascriptLanguage } from "@codemirror/lang-javascript";
import { markdown } from "@codemirror/lang-markdown";
import { php } from "@codemirror/lang-php";
import type { LanguageSupport } from "@codemirror/language";
import { classHighlighter, highlightTree } from "@lezer/highlight";
import { describe, expect, test } from "vitest";
import { highlightRange } from "./highlight";

const js = "// head\nconst a = `x${b}y`; /* note */\nfunction f(p) { return p?.q ?? 'str'; }\n".repeat(400);
const cases: [string, LanguageSupport, string][] = [
  ["JavaScript", javascript(), js],
  // Script and style trees mounted inside the document's.
  [
    "HTML",
    html(),
    `<p class="a">text</p>\n<script>let x = 1 + "s";</script>\n<style>p { color: red }</style>\n`.repeat(150),
  ],
  // PHP over HTML: the template is an overlay of the PHP tree.
  ["PHP", php(), `<div><?php echo $a + 1; ?> text <b><?= "s" ?></b></div>\n`.repeat(150)],
  [
    "Markdown",
    markdown({ codeLanguages: () => javascriptLanguage }),
    "# Head\n\n*em* `code`\n\n```js\nlet v = 'x';\n```\n\n".repeat(200),
  ],
];

describe("the visible-range highlighter", () => {
  test.each(cases)("colours %s as the lezer highlighter does, for any range", (_name, support, doc) => {
    const tree = support.language.parser.parse(doc);
    const runs = (walk: typeof highlightTree, from: number, to: number) => {
      const out: string[] = [];
      walk(tree, classHighlighter, (f, t, cls) => out.push(`${f}-${t} ${cls}`), from, to);
      return out;
    };
    const n = doc.length;
    const ranges = [
      [0, n],
      [0, 1],
      [n - 500, n],
      [n >> 1, (n >> 1) + 700],
      [n - 1, n],
      [3, 3],
    ];
    for (let at = 7; at < n; at += Math.floor(n / 13)) ranges.push([at, Math.min(n, at + 313)]);
    for (const [from, to] of ranges) {
      const mine = runs(highlightRange, from, to);
      expect(mine, `${from}..${to}`).toEqual(runs(highlightTree, from, to));
      if (to - from > 100) expect(mine.length).toBeGreaterThan(0);
    }
  });
});
