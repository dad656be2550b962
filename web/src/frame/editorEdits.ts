// The edit commands a code editor takes itself: its own history (one step per command) and clipboard.
// Loaded by the edit commands once an editor is there, with the editor's code.
import { redo, selectAll, undo } from "@codemirror/commands";
import { EditorView } from "@codemirror/view";

async function pasteIntoEditor(view: EditorView, clipboardText: () => Promise<string | null>): Promise<void> {
  const clip = await clipboardText();
  if (!clip || view.state.readOnly) return;
  view.dispatch(view.state.replaceSelection(clip), { userEvent: "input.paste", scrollIntoView: true });
}

// False when `host` holds no editor any more or the command is the browser's own.
export function applyToEditor(host: HTMLElement, id: string, clipboardText: () => Promise<string | null>): boolean {
  const view = EditorView.findFromDOM(host);
  if (!view) return false;
  view.focus();
  switch (id) {
    case "undo":
      undo(view);
      return true;
    case "redo":
      redo(view);
      return true;
    case "selectAll":
      selectAll(view);
      return true;
    case "paste":
      void pasteIntoEditor(view, clipboardText);
      return true;
    default:
      return false;
  }
}
