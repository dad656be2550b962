// The caret's blink starts again at every move of the selection, and each start is a new animation
// that the browser draws extra frames to start: about two frames a key while typing. For the first
// half of a blink after a start the caret is shown anyway, so while moves come closer than that the
// blink is left off; once half a blink has passed since the last move it goes on from where it would
// have been.
import type { Extension } from "@codemirror/state";
import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";

const CARET_HELD = "cm-tk-caretHeld";

const heldTheme = EditorView.baseTheme({
  // Above the layer's own animation name, which the view sets on its style at every move.
  [`.cm-cursorLayer.${CARET_HELD}`]: { animationName: "none !important" },
});

// `periodMs`: the blink's whole cycle (0: the caret does not blink, nothing to hold).
export function caretHold(periodMs: number): Extension {
  if (periodMs <= 0) return [];
  const half = periodMs / 2;
  const plugin = ViewPlugin.fromClass(
    class {
      private layer: HTMLElement | null = null;
      private lastMove = 0;
      private timer: ReturnType<typeof setTimeout> | null = null;

      constructor(private readonly view: EditorView) {}

      update(u: ViewUpdate): void {
        // The view starts the blink again at these: a move, or the focus come back.
        if (!u.focusChanged && !u.transactions.some((tr) => tr.selection)) return;
        this.lastMove = performance.now();
        if (this.timer !== null) return;
        const layer = this.cursorLayer();
        if (!layer) return;
        layer.classList.add(CARET_HELD);
        this.timer = setTimeout(this.settle, half);
      }

      // One timer for a run of moves, moved on only when it fires: a move costs no timer of its own.
      private readonly settle = (): void => {
        const elapsed = performance.now() - this.lastMove;
        if (elapsed < half) {
          this.timer = setTimeout(this.settle, half - elapsed);
          return;
        }
        this.timer = null;
        const layer = this.cursorLayer();
        if (!layer) return;
        layer.classList.remove(CARET_HELD);
        // The blink the last move started, seeked to where it stands now (read once a pause: the
        // animation is made by the style this reads). The next start is the view's own again.
        for (const blink of layer.getAnimations()) blink.currentTime = elapsed % periodMs;
      };

      private cursorLayer(): HTMLElement | null {
        if (!this.layer?.isConnected) this.layer = this.view.scrollDOM.querySelector<HTMLElement>(".cm-cursorLayer");
        return this.layer;
      }

      destroy(): void {
        if (this.timer !== null) clearTimeout(this.timer);
        this.layer?.classList.remove(CARET_HELD);
      }
    },
  );
  return [heldTheme, plugin];
}
