// A refactoring refused on a selection: said in the status bar and at the caret, and the selection
// left as a caret at its end. Kept, it would be replaced by the next key the user types after reading
// the refusal, which is code nobody asked to change.
import { EditorSelection } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { showMessage } from "../../floor/notifications";
import { showHint } from "../lsp/info";

// `asked`: the selection the action was asked on; one the user made since is theirs and stays.
export function refuseOnSelection(view: EditorView | null, message: string, asked?: EditorSelection): void {
  showMessage(message);
  if (!view) return;
  const now = view.state.selection;
  if ((!asked || now.eq(asked)) && now.ranges.some((r) => !r.empty))
    view.dispatch({
      selection: EditorSelection.create(
        now.ranges.map((r) => EditorSelection.cursor(r.to)),
        now.mainIndex,
      ),
      userEvent: "select",
    });
  // Said at the caret as well, where it is read whole: the status bar may have little room.
  showHint(view, message);
}
