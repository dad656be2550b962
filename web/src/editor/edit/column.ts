// Column selection mode: a plain drag selects a rectangle, Shift with an arrow key grows a block kept
// as anchor and head lines and visual columns; and Alt+Shift+click adds or removes a caret.
import {
  Annotation,
  countColumn,
  EditorSelection,
  findColumn,
  Prec,
  StateEffect,
  StateField,
  type EditorState,
  type Extension,
} from "@codemirror/state";
import { EditorView, keymap, rectangularSelection } from "@codemirror/view";

export const columnMode = StateEffect.define<boolean>();
export const columnField = StateField.define<boolean>({
  create: () => false,
  update: (v, tr) => tr.effects.reduce((acc, e) => (e.is(columnMode) ? e.value : acc), v),
  provide: (f) =>
    EditorView.editorAttributes.from(f, (on): Record<string, string> => (on ? { class: "cm-tk-columnMode" } : {})),
});

interface Block {
  anchorLine: number;
  anchorCol: number;
  headLine: number;
  headCol: number;
}

const setBlock = StateEffect.define<Block | null>();
const ours = Annotation.define<boolean>();
// Forgotten on any edit or other selection change.
const blockField = StateField.define<Block | null>({
  create: () => null,
  update(v, tr) {
    for (const e of tr.effects) if (e.is(setBlock)) return e.value;
    if (tr.annotation(ours)) return v;
    return tr.docChanged || tr.selection ? null : v;
  },
});

const visualCol = (state: EditorState, pos: number) => {
  const line = state.doc.lineAt(pos);
  return countColumn(line.text.slice(0, pos - line.from), state.tabSize);
};

// One range per line between the block's columns, clamped to each line; the last one main.
function blockRanges(state: EditorState, b: Block): EditorSelection {
  const ranges = [];
  const step = b.headLine >= b.anchorLine ? 1 : -1;
  for (let n = b.anchorLine; ; n += step) {
    const line = state.doc.line(n);
    const at = (col: number) => line.from + Math.min(findColumn(line.text, col, state.tabSize), line.length);
    ranges.push(EditorSelection.range(at(b.anchorCol), at(b.headCol)));
    if (n === b.headLine) break;
  }
  return EditorSelection.create(ranges, ranges.length - 1);
}

function extendBlock(view: EditorView, dLine: number, dCol: number): boolean {
  const { state } = view;
  if (!state.field(columnField, false)) return false;
  const main = state.selection.main;
  const b = state.field(blockField, false) ?? {
    anchorLine: state.doc.lineAt(main.anchor).number,
    anchorCol: visualCol(state, main.anchor),
    headLine: state.doc.lineAt(main.head).number,
    headCol: visualCol(state, main.head),
  };
  const next = {
    ...b,
    headLine: Math.max(1, Math.min(state.doc.lines, b.headLine + dLine)),
    headCol: Math.max(0, b.headCol + dCol),
  };
  view.dispatch({
    selection: blockRanges(state, next),
    effects: [setBlock.of(next), EditorView.scrollIntoView(state.doc.line(next.headLine).from)],
    annotations: ours.of(true),
    userEvent: "select",
  });
  return true;
}

// Alt+Shift+click: a caret at the point, or the caret standing there removed when there are several.
function toggleCaretAt(e: MouseEvent, view: EditorView): boolean {
  if (e.button !== 0 || !e.altKey || !e.shiftKey || e.ctrlKey || e.metaKey) return false;
  const pos = view.posAtCoords({ x: e.clientX, y: e.clientY });
  if (pos === null) return false;
  const sel = view.state.selection;
  const at = sel.ranges.findIndex((r) => r.empty && r.head === pos);
  const ranges =
    at >= 0
      ? sel.ranges.length > 1
        ? sel.ranges.filter((_, i) => i !== at)
        : null
      : [...sel.ranges, EditorSelection.cursor(pos)];
  if (ranges) view.dispatch({ selection: EditorSelection.create(ranges, ranges.length - 1), userEvent: "select" });
  e.preventDefault();
  return true;
}

export function columnExtensions(): Extension {
  return [
    columnField,
    blockField,
    // A plain drag is rectangular in column mode; an Alt drag always.
    rectangularSelection({
      eventFilter: (e) =>
        e.button === 0 &&
        !e.ctrlKey &&
        !e.metaKey &&
        (e.altKey ? !e.shiftKey : !!(e.target as Element | null)?.closest?.(".cm-tk-columnMode")),
    }),
    EditorView.domEventHandlers({ mousedown: toggleCaretAt }),
    Prec.high(
      keymap.of([
        { key: "Shift-ArrowUp", run: (v) => extendBlock(v, -1, 0) },
        { key: "Shift-ArrowDown", run: (v) => extendBlock(v, 1, 0) },
        { key: "Shift-ArrowLeft", run: (v) => extendBlock(v, 0, -1) },
        { key: "Shift-ArrowRight", run: (v) => extendBlock(v, 0, 1) },
      ]),
    ),
  ];
}
