// The document's structure from its syntax tree (`doc_outline`): the members the caret moves
// between, the element around the caret, and the entries the File Structure popup and the Structure
// window list.
import type { EditorView } from "@codemirror/view";
import { orAbsent } from "../../floor/drops";
import { text } from "../../i18n";
import { docOutline } from "../../ipc/documents";
import { type OutlineEntry, type SyntaxPos } from "../refactor/api";
import { activeEditor } from "../service";
import { hint, revealAt } from "../lsp/navigation";

const MEMBER_KINDS = new Set([
  "function",
  "method",
  "constructor",
  "class",
  "interface",
  "struct",
  "enum",
  "trait",
  "module",
  "namespace",
  "impl",
]);

export interface FlatEntry {
  entry: OutlineEntry;
  depth: number;
  // The names of the entries around it, outermost first.
  path: string[];
}

const before = (a: SyntaxPos, b: SyntaxPos) => a.line < b.line || (a.line === b.line && a.col < b.col);

// Every entry, sorted by start (the longer first at one start).
export function flatten(outline: readonly OutlineEntry[]): FlatEntry[] {
  const out: FlatEntry[] = [];
  const walk = (list: readonly OutlineEntry[], depth: number, path: string[]) => {
    for (const e of list) {
      out.push({ entry: e, depth, path });
      walk(e.children ?? [], depth + 1, [...path, e.name]);
    }
  };
  walk(outline, 0, []);
  return out.sort(
    (a, b) =>
      a.entry.range.start.line - b.entry.range.start.line ||
      a.entry.range.start.col - b.entry.range.start.col ||
      b.entry.range.end.line - a.entry.range.end.line ||
      b.entry.range.end.col - a.entry.range.end.col,
  );
}

/** @testOnly */
export const memberStarts = (flat: readonly FlatEntry[]): SyntaxPos[] =>
  flat.filter((f) => MEMBER_KINDS.has(f.entry.kind)).map((f) => f.entry.selectionRange.start);

// The next member after the caret's line, or the last before it.
/** @testOnly */
export function memberFrom(starts: readonly SyntaxPos[], caretLine: number, step: 1 | -1): SyntaxPos | null {
  if (step === 1) return starts.find((s) => s.line > caretLine) ?? null;
  return [...starts].reverse().find((s) => s.line < caretLine) ?? null;
}

// The innermost entry that holds the caret (starting before it, ending at or after it).
/** @testOnly */
export function enclosingAt(flat: readonly FlatEntry[], caret: SyntaxPos): FlatEntry | null {
  let best: FlatEntry | null = null;
  for (const f of flat)
    if (before(f.entry.range.start, caret) && !before(f.entry.range.end, caret)) {
      if (!best || f.depth >= best.depth) best = f;
    }
  return best;
}

const caretPos = (view: EditorView): SyntaxPos => {
  const head = view.state.selection.main.head;
  const line = view.state.doc.lineAt(head);
  return { line: line.number - 1, col: head - line.from };
};

async function outlineOfActive(): Promise<{ view: EditorView; outline: OutlineEntry[] } | null> {
  const a = activeEditor.get();
  if (!a) return null;
  const outline = await docOutline(a.ctx.doc).catch(orAbsent([]));
  return { view: a.view, outline };
}

export async function moveToMember(step: 1 | -1): Promise<void> {
  const got = await outlineOfActive();
  if (!got) return;
  const starts = memberStarts(flatten(got.outline));
  if (starts.length === 0) return hint(text("editor.navigation.noStructure"));
  const to = memberFrom(starts, caretPos(got.view).line, step);
  if (!to) return hint(text(step === 1 ? "editor.navigation.noNextMember" : "editor.navigation.noPreviousMember"));
  revealAt(got.view, to.line, to.col);
}

export async function gotoEnclosing(): Promise<void> {
  const got = await outlineOfActive();
  if (!got) return;
  const flat = flatten(got.outline);
  if (flat.length === 0) return hint(text("editor.navigation.noStructure"));
  const around = enclosingAt(flat, caretPos(got.view));
  if (!around) return hint(text("editor.navigation.noEnclosing"));
  revealAt(got.view, around.entry.range.start.line, around.entry.range.start.col);
}
