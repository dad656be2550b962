// The editor's TODO marks: the note of each visible line, from the word to the line's end, in its
// pattern's colour; whether the word is in a comment the syntax tree says.
import { syntaxTree } from "@codemirror/language";
import type { Extension, Range } from "@codemirror/state";
import { Decoration, ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from "@codemirror/view";
import { noteOf, todoSettings, type LineNote, type TodoSettings } from "./notes";

const MAX_MARKED_CHARS = 8_000_000;

function inComment(view: EditorView, pos: number): boolean {
  for (
    let node: ReturnType<ReturnType<typeof syntaxTree>["resolveInner"]> | null = syntaxTree(view.state).resolveInner(
      pos,
      1,
    );
    node;
    node = node.parent
  )
    if (/comment/i.test(node.name)) return true;
  return false;
}

function markOf(s: TodoSettings, note: LineNote, from: number): Range<Decoration> {
  return Decoration.mark({
    class: `cm-tk-todo cm-tk-todo-${note.pattern}`,
    attributes: { style: `--tk-todo-colour: ${s.patterns[note.pattern].colour}` },
  }).range(from + note.from, from + note.to);
}

// Whether a line could hold a note, in a comment or not: only such lines ask the syntax tree.
const anywhere = () => true;

interface Built {
  decorations: DecorationSet;
  // Whether a visible line could hold a note: without one, a new tree changes nothing.
  candidates: boolean;
}

function build(view: EditorView, s: TodoSettings): Built {
  if (view.state.doc.length > MAX_MARKED_CHARS) return { decorations: Decoration.none, candidates: false };
  const ranges = [];
  let candidates = false;
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to;) {
      const line = view.state.doc.lineAt(pos);
      const note = noteOf(line.text, s, (col) => inComment(view, line.from + col));
      if (note && note.to > note.from) ranges.push(markOf(s, note, line.from));
      candidates ||= note !== null || noteOf(line.text, s, anywhere) !== null;
      pos = line.to + 1;
    }
  }
  return { decorations: Decoration.set(ranges, true), candidates };
}

// The marks after an edit where no visible line could hold a note: only the lines the edit touched
// are read again; null when one of them could (the whole view is read then, with the tree).
function afterEdit(u: ViewUpdate, s: TodoSettings, marks: DecorationSet): DecorationSet | null {
  const doc = u.state.doc;
  let found = false;
  u.changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
    if (found) return;
    for (let pos = doc.lineAt(fromB).from; pos <= toB && !found;) {
      const line = doc.lineAt(pos);
      found = noteOf(line.text, s, anywhere) !== null;
      pos = line.to + 1;
    }
  });
  return found ? null : marks.map(u.changes);
}

export function todoMarks(): Extension {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      private candidates: boolean;
      private settings = todoSettings.get();
      private stop: () => void;
      constructor(readonly view: EditorView) {
        ({ decorations: this.decorations, candidates: this.candidates } = build(view, this.settings));
        this.stop = todoSettings.subscribe(() => queueMicrotask(() => view.dispatch({})));
      }
      // Typing in a view without notes reads the typed lines alone: the rest of the view could hold
      // none before the key and still holds none, whatever the new tree says.
      update(u: ViewUpdate) {
        const settings = todoSettings.get();
        const treeChanged = syntaxTree(u.startState) !== syntaxTree(u.state);
        // A viewport moved only by the edit's own mapping (any key typed in view) shows the same lines.
        if (!u.docChanged && !u.viewportMoved && !treeChanged && settings === this.settings) return;
        const limit = (doc: { length: number }) => doc.length > MAX_MARKED_CHARS;
        if (
          !u.viewportMoved &&
          settings === this.settings &&
          !this.candidates &&
          limit(u.startState.doc) === limit(u.state.doc)
        ) {
          if (!u.docChanged) return;
          const moved = limit(u.state.doc) ? Decoration.none : afterEdit(u, settings, this.decorations);
          if (moved) {
            this.decorations = moved;
            return;
          }
        }
        this.settings = settings;
        ({ decorations: this.decorations, candidates: this.candidates } = build(u.view, settings));
      }
      destroy() {
        this.stop();
      }
    },
    { decorations: (v) => v.decorations },
  );
}
