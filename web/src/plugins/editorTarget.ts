// The active editor as plugins reach it. The editor area sits above this one, so the window binds its
// active editor here at start (a plugin command can only write where the user is).
import { EditorSelection } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";

interface PluginEditor {
  view: EditorView;
  // The file's absolute path.
  path: string;
  readOnly: boolean;
}

interface PluginEditorSource {
  get(): PluginEditor | null;
  subscribe(listener: () => void): () => void;
}

let source: PluginEditorSource | null = null;

export function bindPluginEditor(next: PluginEditorSource | null): void {
  source = next;
}

export function pluginEditor(): PluginEditor | null {
  return source?.get() ?? null;
}

export function onPluginEditorChanged(listener: () => void): () => void {
  return source?.subscribe(listener) ?? (() => {});
}

// Text at every selection: inserted with the cursor after it, or replacing it and selected.
export function writeIntoView(view: EditorView, text: string, mode: "insert" | "replace"): void {
  const tr = view.state.changeByRange((range) => {
    const from = mode === "insert" ? range.head : range.from;
    const to = mode === "insert" ? range.head : range.to;
    const end = from + text.length;
    return {
      changes: { from, to, insert: text },
      range: mode === "insert" ? EditorSelection.cursor(end) : EditorSelection.range(from, end),
    };
  });
  view.dispatch(view.state.update(tr, { scrollIntoView: true, userEvent: "input.plugin" }));
  view.focus();
}
