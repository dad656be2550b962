// Keys typed while an edit waits on the back end belong after it: they are held and typed again, in
// order, once it has applied or given up, so they land where the edit left the caret, as they would
// had it answered at once. Typed at once they would go in at the old caret and the edit, worked out
// for the text before them, would then be dropped or put around them.
import { Prec, type Extension } from "@codemirror/state";
import { EditorView, ViewPlugin } from "@codemirror/view";

// A back end that does not answer gives the keys back: they are typed where the caret stands, and
// the edit's late answer is dropped since the text moved on.
const HOLD_MS = 5000;

// Keys that type nothing themselves; a lone modifier's press is the double-modifier gesture's, which
// pairs it with its release.
const PASSED = new Set([
  "Shift",
  "Control",
  "Alt",
  "AltGraph",
  "Meta",
  "OS",
  "Super",
  "Hyper",
  "Fn",
  "CapsLock",
  "NumLock",
  "ScrollLock",
  "Dead",
  "Process",
  "Unidentified",
]);

interface Held {
  holds: Set<object>;
  keys: KeyboardEvent[];
}
const held = new WeakMap<EditorView, Held>();
const typedAgain = new WeakSet<Event>();
const mac = typeof navigator !== "undefined" && /Mac/.test(navigator.platform);

function heldOf(view: EditorView): Held {
  let h = held.get(view);
  if (!h) held.set(view, (h = { holds: new Set(), keys: [] }));
  return h;
}

// Holds the keys typed into `view` until `work` has settled, `limitMs` at most.
export function holdKeysDuring(view: EditorView, work: Promise<unknown>, limitMs = HOLD_MS): void {
  const h = heldOf(view);
  const token = {};
  h.holds.add(token);
  const end = () => {
    clearTimeout(timer);
    if (h.holds.delete(token)) typeHeld(view, h);
  };
  const timer = setTimeout(end, limitMs);
  work.then(end, end);
}

// The held keys in order, until one of them starts another hold (an edit that waits in its turn).
function typeHeld(view: EditorView, h: Held): void {
  while (h.holds.size === 0 && h.keys.length > 0 && held.get(view) === h) typeAgain(view, h.keys.shift()!);
}

function producesText(e: KeyboardEvent): boolean {
  if ([...e.key].length !== 1) return false;
  if (e.getModifierState?.("AltGraph")) return true;
  return !e.ctrlKey && !e.metaKey && (!e.altKey || mac);
}

// Keys pressed elsewhere for `view` (while it was not there yet) typed into it as keys: its keymaps,
// Vim's normal mode among them, see them as they would have.
export function typeKeysInto(view: EditorView, keys: readonly KeyboardEvent[]): void {
  for (const e of keys) typeAgain(view, e);
}

function typeAgain(view: EditorView, e: KeyboardEvent): void {
  const again = new KeyboardEvent("keydown", {
    key: e.key,
    code: e.code,
    location: e.location,
    repeat: e.repeat,
    ctrlKey: e.ctrlKey,
    shiftKey: e.shiftKey,
    altKey: e.altKey,
    metaKey: e.metaKey,
    bubbles: true,
    cancelable: true,
    composed: true,
  });
  // The editor's keymaps read the legacy key code for some combinations.
  Object.defineProperty(again, "keyCode", { value: e.keyCode });
  Object.defineProperty(again, "which", { value: e.which });
  typedAgain.add(again);
  // A key the keymaps take is theirs; a made-up event types no text of its own, so that is put in
  // as the browser's input would be.
  if (!view.contentDOM.dispatchEvent(again) || !producesText(e) || view.state.readOnly) return;
  const { from, to } = view.state.selection.main;
  const insert = () => view.state.update(view.state.replaceSelection(e.key), { userEvent: "input.type" });
  if (view.state.facet(EditorView.inputHandler).some((handle) => handle(view, from, to, e.key, insert))) return;
  view.dispatch(insert(), { scrollIntoView: true });
}

// Ahead of every other key handler of the editor, so that a held key reaches none of them yet.
export const heldKeys: Extension = Prec.highest(
  ViewPlugin.fromClass(
    class {
      constructor(readonly view: EditorView) {}
      destroy() {
        held.delete(this.view);
      }
    },
    {
      eventHandlers: {
        keydown(e) {
          const h = held.get(this.view);
          if (!h || h.holds.size === 0 || typedAgain.has(e)) return false;
          if (e.isComposing || e.keyCode === 229 || PASSED.has(e.key)) return false;
          h.keys.push(e);
          return true;
        },
        // A click comes after the keys typed before it: they go in where they were typed, and the
        // edit still under way is then dropped.
        mousedown() {
          const h = held.get(this.view);
          if (!h || h.holds.size === 0) return false;
          h.holds.clear();
          typeHeld(this.view, h);
          return false;
        },
      },
    },
  ),
);
