// While keys go into an editor, the window's decorative animations (spinners, pulses, shimmers) hold
// still where they are: each one otherwise has the browser draw the whole window again at every frame
// between the keys. They move again once typing has paused for a moment.
import { EditorView } from "@codemirror/view";

const STILL_AFTER_KEY_MS = 800;

let lastKey = 0;
let timer: ReturnType<typeof setTimeout> | null = null;

// One timer for a run of keys, moved on only when it fires: a key costs no timer of its own.
function settle(): void {
  const left = lastKey + STILL_AFTER_KEY_MS - performance.now();
  if (left > 0) {
    timer = setTimeout(settle, left);
    return;
  }
  timer = null;
  delete document.documentElement.dataset.typing;
}

function keyTyped(): void {
  lastKey = performance.now();
  if (timer !== null) return;
  document.documentElement.dataset.typing = "";
  timer = setTimeout(settle, STILL_AFTER_KEY_MS);
}

// An observer, so that keys the keymap takes (arrows, Enter, Backspace) count too.
export const typingHoldsAnimations = EditorView.domEventObservers({ keydown: keyTyped });
