// The editor's TODO marks: the note of each visible line, from the word to the line's end, in its
// pattern's colour; whether the word is in a comment the syntax tree says.
import { syntaxTree } from "@codemirror/language";
import type { Extension } from "@codemirror/state";
import { Decoration, ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from "@codemirror/view";
import { noteOf, todoSettings, type TodoSettings } from "./notes";

export const MAX_MARKED_CHARS = 8_000_000;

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

function build(view: EditorView, s: TodoSettings): DecorationSet {
  if (view.state.doc.length > MAX_MARKED_CHARS) return Decoration.none;
  const ranges = [];
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to;) {
      const line = view.state.doc.lineAt(pos);
      const note = noteOf(line.text, s, (col) => inComment(view, line.from + col));
      if (note && note.to > note.from)
        ranges.push(
          Decoration.mark({
            class: `cm-tk-todo cm-tk-todo-${note.pattern}`,
            attributes: { style: `--tk-todo-colour: ${s.patterns[note.pattern].colour}` },
          }).range(line.from + note.from, line.from + note.to),
        );
      pos = line.to + 1;
    }
  }
  return Decoration.set(ranges, true);
}

export function todoMarks(): Extension {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      private settings = todoSettings.get();
      private stop: () => void;
      constructor(readonly view: EditorView) {
        this.decorations = build(view, this.settings);
        this.stop = todoSettings.subscribe(() => queueMicrotask(() => view.dispatch({})));
      }
      update(u: ViewUpdate) {
        const settings = todoSettings.get();
        if (
          u.docChanged ||
          u.viewportChanged ||
          syntaxTree(u.startState) !== syntaxTree(u.state) ||
          settings !== this.settings
        ) {
          this.settings = settings;
          this.decorations = build(u.view, settings);
        }
      }
      destroy() {
        this.stop();
      }
    },
    { decorations: (v) => v.decorations },
  );
}
