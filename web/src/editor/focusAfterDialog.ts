// The page behind a dialog is inert: an editor focused while its dialog closes does not take the
// focus, and the dialog then gives it back to whatever had it as it opened (a menu's trigger when
// the editor had no focus as the menu opened). The view named is focused once the dialog has gone.
import { useLayoutEffect, useRef } from "react";
import type { EditorView } from "@codemirror/view";

export function useFocusAfterDialog(open: boolean): (view: EditorView) => void {
  const next = useRef<EditorView | null>(null);
  // After the dialog's own cleanup, which runs first as it unmounts in the same commit.
  useLayoutEffect(() => {
    const view = next.current;
    if (open || !view) return;
    next.current = null;
    if (view.dom.isConnected) view.focus();
  }, [open]);
  return (view) => {
    next.current = view;
  };
}
