// @vitest-environment happy-dom
// Where a caret the editor placed beside an element goes in the line's text.
import { describe, expect, test } from "vitest";
import { textAt } from "./caretInText";

// A line as the editor draws it: marks nest the text, a widget is not editable.
function line(html: string): HTMLElement {
  const div = document.createElement("div");
  div.className = "cm-line";
  div.innerHTML = html;
  return div;
}

const at = (node: Node, offset: number) => ({ domAtPos: () => ({ node, offset }) });

const shown = (found: { node: Text; offset: number } | null) =>
  found ? `${found.node.data.slice(0, found.offset)}|${found.node.data.slice(found.offset)}` : null;

describe("the caret beside an element, in the text", () => {
  const LINE =
    '<span class="w"> </span><span class="lint"><span class="e"><span class="k">r</span></span></span>' +
    '<span class="e"><span class="k">eturn</span></span>';
  const cases: { name: string; html: string; offset: number; side: -1 | 1; want: string | null }[] = [
    { name: "at the line's end, after nested marks", html: LINE, offset: 3, side: -1, want: "eturn|" },
    { name: "at the line's end, preferring what follows", html: LINE, offset: 3, side: 1, want: "eturn|" },
    { name: "between two marks, with the text before", html: LINE, offset: 2, side: -1, want: "r|" },
    { name: "between two marks, with the text after", html: LINE, offset: 2, side: 1, want: "|eturn" },
    {
      name: "right after a widget that ends the line: left as it is",
      html: 'ab<span contenteditable="false">hint</span>',
      offset: 2,
      side: -1,
      want: null,
    },
    {
      name: "after a widget, with the text after it",
      html: '<span contenteditable="false">hint</span>cd',
      offset: 1,
      side: -1,
      want: "|cd",
    },
    { name: "on an empty line", html: "<br>", offset: 0, side: 1, want: null },
  ];
  for (const c of cases)
    test(c.name, () => {
      const div = line(c.html);
      expect(shown(textAt(at(div, c.offset), 0, c.side))).toBe(c.want);
    });

  test("a caret already in a text node stays where it is", () => {
    const div = line("<span>return</span>");
    const text = div.querySelector("span")!.firstChild!;
    expect(shown(textAt(at(text, 3), 0, -1))).toBe("ret|urn");
  });
});
