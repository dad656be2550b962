// The annotation gutter: each line's commit date and author, drawn stronger the newer the commit.
import type { Extension } from "@codemirror/state";
import { EditorView, gutter, GutterMarker } from "@codemirror/view";
import type { LineAnnotation } from "./blame";

class AnnotationMarker extends GutterMarker {
  constructor(readonly note: LineAnnotation) {
    super();
  }
  eq(other: AnnotationMarker) {
    return other.note === this.note;
  }
  toDOM() {
    const span = document.createElement("span");
    span.className = "vcs-blame-line";
    if (this.note.date !== undefined && this.note.author !== undefined) {
      const date = document.createElement("span");
      date.className = "vcs-blame-date";
      date.textContent = this.note.date;
      const author = document.createElement("span");
      author.className = "vcs-blame-author";
      author.textContent = this.note.author;
      span.append(date, " ", author);
    } else span.textContent = this.note.text;
    span.title = this.note.title;
    span.style.color = `color-mix(in srgb, var(--tk-editor-fg) ${Math.round(this.note.strength * 100)}%, transparent)`;
    return span;
  }
}

export function annotationGutter(
  notes: readonly LineAnnotation[],
  onClick?: (line: number) => void,
  onMenu?: (line: number, at: { x: number; y: number }) => void,
): Extension {
  const markers = notes.map((n) => new AnnotationMarker(n));
  const lineOf = (view: EditorView, from: number) => view.state.doc.lineAt(from).number - 1;
  return [
    gutter({
      class: "vcs-blame-gutter",
      lineMarker: (view, line) => markers[lineOf(view, line.from)] ?? null,
      initialSpacer: () =>
        new AnnotationMarker({
          text: "0000-00-00 Abcdefghijk…",
          date: "0000-00-00",
          author: "Abcdefghijk…",
          title: "",
          strength: 1,
          commit: null,
        }),
      domEventHandlers: {
        click: (view, line) => {
          onClick?.(lineOf(view, line.from));
          return true;
        },
        contextmenu: (view, line, event) => {
          if (!onMenu) return false;
          event.preventDefault();
          const e = event as MouseEvent;
          onMenu(lineOf(view, line.from), { x: e.clientX, y: e.clientY });
          return true;
        },
      },
    }),
  ];
}
