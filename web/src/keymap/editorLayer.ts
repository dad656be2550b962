// The keymap inside a code editor or a diff view, ahead of the editor's own keys: two-stroke chords,
// the doubled-modifier gesture and modifier clicks. A key that a keymap binds never reaches the
// editor's own commands, so the keymap in force and its overrides decide it; the others pass on.
import { Facet, Prec, type Extension } from "@codemirror/state";
import { EditorView, keymap, ViewPlugin } from "@codemirror/view";
import { invokeAction } from "../floor/actions";
import { strokeOfClick, strokeOfEvent } from "./chords";
import { DoubleModifier } from "./gesture";
import { editorStrokes, holdFromEditor, keymapsOwn, PendingStrokes, strayChord } from "./sequence";
import { currentKeymap } from "./store";

// Clicks that belong to what lies under them (a document link under Ctrl+Click): the keymap's click
// chord leaves such a click to the editor's own handler.
export const ownClicks = Facet.define<(view: EditorView, event: MouseEvent, position: number) => boolean>();

interface EditorLayerHost {
  readOnly(): boolean;
}

function run(view: EditorView, host: EditorLayerHost, action: string, position?: number): boolean {
  const answer = invokeAction(action, {
    view,
    position,
    via: "keymap",
    context: { editorFocus: true, hasEditor: true, editorReadOnly: host.readOnly() || view.state.readOnly },
  });
  return answer.ran;
}

// The strokes the editor's own bindings answer, per set of bindings (the same while the view's
// extensions stay).
const ownOf = new WeakMap<object, Set<string>>();
function ownStrokes(view: EditorView): Set<string> {
  const bindings = view.state.facet(keymap);
  let own = ownOf.get(bindings);
  if (!own) ownOf.set(bindings, (own = editorStrokes(bindings)));
  return own;
}

export function editorKeyLayer(host: EditorLayerHost): Extension {
  const plugin = ViewPlugin.fromClass(
    class {
      pending = new PendingStrokes();
      gesture = new DoubleModifier();
      constructor(readonly view: EditorView) {}
    },
    {
      eventHandlers: {
        keydown(e) {
          if (e.isComposing || e.keyCode === 229) return false;
          if (this.gesture.down(e, e.timeStamp)) return false;
          const stroke = strokeOfEvent(e);
          if (!stroke) return false;
          const keymap = currentKeymap.get();
          const doubled = this.gesture.chord(stroke, e);
          this.gesture.reset();
          if (doubled) {
            const action = keymap.chords.get(doubled);
            if (action && run(this.view, host, action)) {
              this.pending.clear();
              e.preventDefault();
              return true;
            }
          }
          const outcome = this.pending.press(stroke, keymap);
          if (outcome.kind === "prefix" || (outcome.kind === "bound" && run(this.view, host, outcome.action))) {
            e.preventDefault();
            return true;
          }
          // A keymap's key, whether its action cannot run here or the keymap in force leaves it free,
          // is not the editor's; nor is the end of a chord of several strokes.
          // A chord with a modifier that neither the keymap nor the editor's own keys know does
          // nothing, unless it types a character (AltGr).
          const stray =
            outcome.kind === "none" &&
            !e.getModifierState?.("AltGraph") &&
            strayChord(stroke, keymap, undefined, ownStrokes(this.view));
          if ((outcome.kind === "bound" && outcome.chord !== stroke) || keymapsOwn(stroke, keymap) || stray) {
            holdFromEditor(e);
            e.preventDefault();
            return true;
          }
          return false;
        },
        keyup(e) {
          this.gesture.up(e, e.timeStamp);
          return false;
        },
        mousedown(e) {
          this.pending.clear();
          this.gesture.reset();
          if (e.button !== 0) return false;
          const action = currentKeymap.get().chords.get(strokeOfClick(e));
          if (!action) return false;
          const under = this.view.posAtCoords({ x: e.clientX, y: e.clientY });
          if (under !== null && this.view.state.facet(ownClicks).some((owns) => owns(this.view, e, under)))
            return false;
          const at = under ?? this.view.state.selection.main.head;
          if (!run(this.view, host, action, at)) return false;
          e.preventDefault();
          return true;
        },
      },
    },
  );
  return Prec.highest(plugin);
}
