// The smart keys and mouse gestures the settings switch: Home to the first non-blank character,
// paired brackets and quotes, the view scrolled past the last line, dragging the selection, and Ctrl
// with the wheel changing the font size.
import { cursorLineStart, selectLineStart } from "@codemirror/commands";
import { EditorState, Prec, type Extension } from "@codemirror/state";
import { EditorView, keymap, scrollPastEnd } from "@codemirror/view";
import { zoomBy } from "./edit/modes";
import type { EditorPrefs } from "./prefs";

type EditingPrefs = Pick<
  EditorPrefs,
  "smartHome" | "pairBrackets" | "pairQuotes" | "scrollPastEnd" | "dragAndDrop" | "wheelZoom"
>;

// The pairs typed brackets and quotes get.
function pairedCharacters(p: Pick<EditorPrefs, "pairBrackets" | "pairQuotes">): string[] {
  return [...(p.pairBrackets ? ["(", "[", "{"] : []), ...(p.pairQuotes ? ["'", '"'] : [])];
}

export function editingPrefs(p: EditingPrefs): Extension {
  const keys = [...(p.smartHome ? [] : [{ key: "Home", run: cursorLineStart, shift: selectLineStart }])];
  return [
    keys.length > 0 ? Prec.high(keymap.of(keys)) : [],
    // The mode's own pairs (a backquote in JavaScript) are kept while both kinds are on.
    p.pairBrackets && p.pairQuotes
      ? []
      : Prec.highest(EditorState.languageData.of(() => [{ closeBrackets: { brackets: pairedCharacters(p) } }])),
    p.scrollPastEnd ? scrollPastEnd() : [],
    p.dragAndDrop
      ? []
      : EditorView.domEventHandlers({
          dragstart: (e) => {
            e.preventDefault();
            return true;
          },
        }),
    p.wheelZoom
      ? EditorView.domEventHandlers({
          wheel: (e, view) => {
            if (!(e.ctrlKey || e.metaKey) || e.deltaY === 0) return false;
            e.preventDefault();
            return zoomBy(view, e.deltaY < 0 ? 1 : -1);
          },
        })
      : [],
  ];
}
