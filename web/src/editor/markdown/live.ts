// Live Markdown in the editor: headings in their sizes, strong, emphasis, strikethrough, code,
// links, quotes, bullets, fences and rules drawn as they read, their markers hidden except on the
// lines the selection touches.
import { syntaxTree } from "@codemirror/language";
import { RangeSetBuilder, type EditorState, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { Store } from "../../state";
import { isMarkdown, MARKDOWN_VIEWER_KEY, readViewerSettings } from "./references";

function storedLive(): boolean {
  try {
    return readViewerSettings(localStorage.getItem(MARKDOWN_VIEWER_KEY)).live;
  } catch {
    return readViewerSettings(null).live;
  }
}

// Whether live rendering is on (the viewer bar's switch, kept with the viewer settings), as it was
// left: read here, at the window's start, since the viewer's own script comes with its first use.
export const markdownLive = new Store(storedLive());

const MARKS: Record<string, string> = {
  StrongEmphasis: "cm-md-live-strong",
  Emphasis: "cm-md-live-emphasis",
  Strikethrough: "cm-md-live-strike",
  InlineCode: "cm-md-live-code",
  Link: "cm-md-live-link",
};
const LINES: Record<string, string> = {
  Blockquote: "cm-md-live-quote",
  FencedCode: "cm-md-live-fence",
  HorizontalRule: "cm-md-live-rule",
};
const HIDDEN = new Set(["HeaderMark", "EmphasisMark", "CodeMark", "StrikethroughMark", "LinkMark", "QuoteMark"]);
const hide = Decoration.replace({});

function touched(state: EditorState, from: number, to: number): boolean {
  const a = state.doc.lineAt(from).number;
  const b = state.doc.lineAt(to).number;
  return state.selection.ranges.some((r) => {
    const x = state.doc.lineAt(r.from).number;
    const y = state.doc.lineAt(r.to).number;
    return x <= b && y >= a;
  });
}

function liveDecorations(view: EditorView): DecorationSet {
  const { state } = view;
  const ranges: { from: number; to: number; deco: Decoration }[] = [];
  for (const { from, to } of view.visibleRanges) {
    syntaxTree(state).iterate({
      from,
      to,
      enter: (n) => {
        const heading = /^(?:ATX|Setext)Heading(\d)$/.exec(n.name);
        if (heading) {
          const line = state.doc.lineAt(n.from);
          ranges.push({
            from: line.from,
            to: line.from,
            deco: Decoration.line({ class: `cm-md-live-h${heading[1]}` }),
          });
        } else if (LINES[n.name]) {
          for (let l = state.doc.lineAt(n.from).number; l <= state.doc.lineAt(n.to).number; l++) {
            const line = state.doc.line(l);
            ranges.push({ from: line.from, to: line.from, deco: Decoration.line({ class: LINES[n.name] }) });
          }
        } else if (n.name === "ListMark") {
          ranges.push({ from: n.from, to: n.to, deco: Decoration.mark({ class: "cm-md-live-bullet" }) });
        } else if (MARKS[n.name] && n.to > n.from) {
          ranges.push({ from: n.from, to: n.to, deco: Decoration.mark({ class: MARKS[n.name] }) });
        } else if (HIDDEN.has(n.name) && n.to > n.from && !touched(state, n.from, n.to)) {
          // A heading's mark takes the space after it with it.
          const end = n.name === "HeaderMark" && state.sliceDoc(n.to, n.to + 1) === " " ? n.to + 1 : n.to;
          if (state.doc.lineAt(n.from).number === state.doc.lineAt(end).number)
            ranges.push({ from: n.from, to: end, deco: hide });
        }
      },
    });
  }
  ranges.sort((a, b) => a.from - b.from || a.deco.startSide - b.deco.startSide || a.to - b.to);
  const b = new RangeSetBuilder<Decoration>();
  let lastReplaceEnd = -1;
  for (const r of ranges) {
    // Replacements may not overlap.
    if (r.deco === hide) {
      if (r.from < lastReplaceEnd) continue;
      lastReplaceEnd = r.to;
    }
    b.add(r.from, r.to, r.deco);
  }
  return b.finish();
}

const livePlugin = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    private stop: () => void;
    constructor(readonly view: EditorView) {
      this.decorations = markdownLive.get() ? liveDecorations(view) : Decoration.none;
      // The switch redraws every live view at once.
      this.stop = markdownLive.subscribe(() => view.dispatch({}));
    }
    update(u: ViewUpdate) {
      this.decorations = markdownLive.get() ? liveDecorations(u.view) : Decoration.none;
    }
    destroy() {
      this.stop();
    }
  },
  { decorations: (v) => v.decorations },
);

// The editor contribution: Markdown documents only.
export function liveExtensions(path: string): Extension {
  return isMarkdown(path) ? livePlugin : [];
}
