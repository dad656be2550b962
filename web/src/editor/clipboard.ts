// What the editor does with the clipboard beyond CodeMirror's own: a pasted block re-indented to
// where it lands, and a copied selection carried as HTML in the editor's colours beside the text.
import { getIndentation, indentString, syntaxTree, type HighlightStyle } from "@codemirror/language";
import { EditorState, Prec, type Extension, type Transaction, type TransactionSpec } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { highlightTree } from "@lezer/highlight";
import { logFailure } from "../floor/notifications";
import type { EditorPrefs } from "./prefs";
import { treeColourRuns } from "./treeColours";

/** @testOnly */
export type PasteMode = EditorPrefs["reformatOnPaste"];

// Columns of a run of leading whitespace.
function columns(ws: string, tabSize: number): number {
  let col = 0;
  for (const ch of ws) col = ch === "\t" ? col + tabSize - (col % tabSize) : col + 1;
  return col;
}

const leading = (line: string) => /^[ \t]*/.exec(line)![0];

/** @testOnly */
export interface PasteSpot {
  // The text of the insertion line before the insertion point.
  before: string;
  // Columns the language indents a line there, when it knows.
  languageIndent: number | null;
  tabSize: number;
  // The indentation of `cols` columns as the document writes it (tabs when its unit is a tab).
  indent(cols: number): string;
}

// The pasted text re-indented for where it lands, and whether it also replaces the whitespace
// before the insertion point (pasting at the start of a blank line part); null when it stays as is.
/** @testOnly */
export function reindentPaste(
  pasted: string,
  spot: PasteSpot,
  mode: PasteMode,
): { text: string; atLineStart: boolean } | null {
  if (mode === "none" || pasted.trim() === "") return null;
  const lines = pasted.split("\n");
  const atLineStart = /^[ \t]*$/.test(spot.before);
  if (lines.length === 1 && !atLineStart) return null;
  const target = atLineStart
    ? (spot.languageIndent ?? columns(spot.before, spot.tabSize))
    : columns(leading(spot.before), spot.tabSize);
  // A first line without indentation of its own was copied from its first character: the rest
  // (a closing line most often) tells how far in the block sat.
  const measured = lines.filter((l, i) => l.trim() !== "" && (i > 0 || (atLineStart && /^[ \t]/.test(l))));
  const least = measured.length ? Math.min(...measured.map((l) => columns(leading(l), spot.tabSize))) : 0;
  const shifted = lines.map((line, i) => {
    if (i === 0 && !atLineStart) return line;
    if (line.trim() === "") return "";
    const body = line.slice(leading(line).length);
    const own = i === 0 && !/^[ \t]/.test(line) ? least : columns(leading(line), spot.tabSize);
    return spot.indent(mode === "indentBlock" ? target + own - least : target) + body;
  });
  const text = shifted.join("\n");
  return text === pasted && !atLineStart ? null : { text, atLineStart };
}

// One pasted change of one selection is re-indented; anything else is left to CodeMirror.
function reformatOnPaste(mode: PasteMode): Extension {
  return EditorState.transactionFilter.of((tr: Transaction): Transaction | TransactionSpec[] => {
    if (!tr.isUserEvent("input.paste") || !tr.docChanged || tr.startState.selection.ranges.length !== 1) return tr;
    const found: { from: number; to: number; insert: string }[] = [];
    tr.changes.iterChanges((from, to, _fromB, _toB, inserted) => found.push({ from, to, insert: inserted.toString() }));
    if (found.length !== 1) return tr;
    const { from, to, insert } = found[0];
    const state = tr.startState;
    const line = state.doc.lineAt(from);
    const before = state.sliceDoc(line.from, from);
    const spot: PasteSpot = {
      before,
      languageIndent: /^[ \t]*$/.test(before) ? getIndentation(state, line.from) : null,
      tabSize: state.tabSize,
      indent: (cols) => indentString(state, Math.max(0, cols)),
    };
    const done = reindentPaste(insert.replace(/\r\n?/g, "\n"), spot, mode);
    if (!done) return tr;
    const start = done.atLineStart ? line.from : from;
    return [
      {
        changes: { from: start, to, insert: done.text },
        selection: { anchor: start + done.text.length },
        scrollIntoView: true,
        userEvent: "input.paste",
      },
    ];
  });
}

const escapeHtml = (s: string) =>
  s.replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]!);

// The style of a highlight class as drawn now, read once per class from a probe in the content.
function styleReader(view: EditorView): (cls: string) => string {
  const cache = new Map<string, string>();
  return (cls) => {
    let style = cache.get(cls);
    if (style === undefined) {
      const probe = document.createElement("span");
      probe.className = cls;
      probe.textContent = "x";
      // Beside the content, not in it: CodeMirror reads what changes inside the content as edits.
      view.dom.appendChild(probe);
      const cs = getComputedStyle(probe);
      const parts = [`color:${cs.color}`];
      if (cs.fontStyle !== "normal") parts.push(`font-style:${cs.fontStyle}`);
      if (Number(cs.fontWeight) >= 600 || cs.fontWeight === "bold") parts.push(`font-weight:${cs.fontWeight}`);
      if (cs.textDecorationLine && cs.textDecorationLine !== "none")
        parts.push(`text-decoration:${cs.textDecorationLine}`);
      probe.remove();
      style = parts.join(";");
      cache.set(cls, style);
    }
    return style;
  };
}

// The range as HTML in the editor's colours, font and background.
function selectionHtml(view: EditorView, style: HighlightStyle, from: number, to: number): string {
  const read = styleReader(view);
  const parts: string[] = [];
  let at = from;
  const plain = (end: number) => {
    if (end > at) parts.push(escapeHtml(view.state.sliceDoc(at, end)));
  };
  const span = (start: number, end: number, cls: string) => {
    const s = Math.max(start, from, at);
    const e = Math.min(end, to);
    if (e <= s) return;
    plain(s);
    parts.push(`<span style="${read(cls)}">${escapeHtml(view.state.sliceDoc(s, e))}</span>`);
    at = e;
  };
  const tree = syntaxTree(view.state);
  // A document without a mode is coloured by the back end's grammar.
  if (tree.length > 0) highlightTree(tree, style, span, from, to);
  else for (const r of treeColourRuns(view.state, from, to)) span(r.from, r.to, r.cls);
  plain(to);
  const box = getComputedStyle(view.dom);
  const font = getComputedStyle(view.scrollDOM).fontFamily;
  const pre = `background-color:${box.backgroundColor};color:${box.color};font-family:${font};font-size:${box.fontSize}`;
  return `<pre style="${escapeHtml(pre)}">${parts.join("")}</pre>`;
}

// Copying one non-empty selection puts the text and its HTML rendering on the clipboard; without
// clipboard data, or when the rendering fails, CodeMirror copies as it always does.
function richTextCopy(style: HighlightStyle): Extension {
  return Prec.lowest(
    EditorView.domEventHandlers({
      copy: (e, view) => {
        const ranges = view.state.selection.ranges;
        if (!e.clipboardData || ranges.length !== 1 || ranges[0].empty) return false;
        const { from, to } = ranges[0];
        try {
          const html = selectionHtml(view, style, from, to);
          e.clipboardData.clearData();
          e.clipboardData.setData("text/plain", view.state.sliceDoc(from, to));
          e.clipboardData.setData("text/html", html);
          e.preventDefault();
          return true;
        } catch (err) {
          logFailure("the selection could not be copied as rich text", err);
          return false;
        }
      },
    }),
  );
}

export function clipboardBehaviour(
  prefs: Pick<EditorPrefs, "reformatOnPaste" | "richTextCopy">,
  style: HighlightStyle,
): Extension {
  return [
    prefs.reformatOnPaste === "none" ? [] : reformatOnPaste(prefs.reformatOnPaste),
    prefs.richTextCopy ? richTextCopy(style) : [],
  ];
}
