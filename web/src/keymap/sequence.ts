// What a key layer does with one stroke: it completes a bound chord, it is the start of one and waits
// for the next, or it is none of the keymap's and passes on. And whether a stroke belongs to the
// keymaps at all, which decides that a code editor's own commands stay out of it.
import { normaliseChord, strokesOf, type Platform } from "./chords";
import { builtinKeymaps } from "./presets";
import { platformOf, type ResolvedKeymap } from "./resolve";

type StrokeOutcome = { kind: "bound"; chord: string; action: string } | { kind: "prefix" } | { kind: "none" };

export class PendingStrokes {
  private pending: string[] = [];

  clear(): void {
    this.pending = [];
  }

  get waiting(): boolean {
    return this.pending.length > 0;
  }

  // The pending strokes are cleared either way, and set again when the sequence is a prefix.
  press(stroke: string, keymap: ResolvedKeymap): StrokeOutcome {
    const chord = [...this.pending, stroke].join(" ");
    this.pending = [];
    const action = keymap.chords.get(chord);
    if (action) return { kind: "bound", chord, action };
    if (keymap.prefixes.has(chord)) {
      this.pending = chord.split(" ");
      return { kind: "prefix" };
    }
    return { kind: "none" };
  }
}

// The project view's chords that are text editing in a code editor (the clipboard, deleting, a line
// break, the caret): where only the project view binds them, the editor keeps them.
const TEXT_EDITING =
  /^((Ctrl|Meta)\+[CXV]|Ctrl\+Insert|Shift\+(Insert|Delete)|(Meta\+)?Backspace|Delete|Enter|Meta\+ArrowDown)$/;

const isProjectView = (action: string) => action.startsWith("project.");

// The first stroke of a chord as a key press gives it (a doubled modifier's is no key press).
function firstStroke(chord: string): string | null {
  const first = strokesOf(chord)[0];
  return /^(Ctrl|Alt|Meta|Shift)$/.test(first) ? null : first;
}

// stroke → whether a keymap binds it to an action other than the project view's.
function ownedStrokes(pairs: Iterable<[string, string]>): Map<string, boolean> {
  const out = new Map<string, boolean>();
  for (const [chord, action] of pairs) {
    const s = firstStroke(chord);
    if (s) out.set(s, (out.get(s) ?? false) || !isProjectView(action));
  }
  return out;
}

// Every shipped keymap of a platform: a key that some keymap gives an action is that keymap's, whether
// or not the keymap in force binds it. (The other platform's keymaps do not count: macOS keeps its
// Ctrl keys for the caret.)
const shipped = new Map<Platform, Map<string, boolean>>();
function shippedOn(platform: Platform): Map<string, boolean> {
  let own = shipped.get(platform);
  if (!own) {
    const keymaps = builtinKeymaps().filter((k) => k.platform === platform);
    shipped.set(platform, (own = ownedStrokes(keymaps.flatMap((k) => [...k.bindings, ...k.shared]))));
  }
  return own;
}
const inForce = new WeakMap<ResolvedKeymap, Map<string, boolean>>();

// Whether a stroke belongs to the keymaps (the shipped ones of the keymap in force's platform, and
// that keymap with its overrides): then a code editor's own commands for it stay out, bound or not,
// built or not.
export function keymapsOwn(stroke: string, keymap: ResolvedKeymap): boolean {
  const data = shippedOn(keymap.platform);
  let own = inForce.get(keymap);
  if (!own) inForce.set(keymap, (own = ownedStrokes([...keymap.chords, ...keymap.shared])));
  if (data.get(stroke) || own.get(stroke)) return true;
  return (data.has(stroke) || own.has(stroke)) && !TEXT_EDITING.test(stroke);
}

// The editor's own keys with a modifier, which stay its own where no keymap binds them: the
// clipboard and Select All (the Edit menu shows their chords whatever the keymap), the caret and
// deletion by words and to the ends, and on macOS the Option keys (they type characters) and the
// Control caret keys.
const EDITOR_OWN: Record<Platform, RegExp> = {
  windows:
    /^(Ctrl\+(Shift\+)?(ArrowLeft|ArrowRight|ArrowUp|ArrowDown|Home|End|Backspace|Delete|PageUp|PageDown)|Ctrl\+[ACXV]|Ctrl\+Insert)$/,
  macos:
    /^((Meta|Alt)\+(Shift\+)?(ArrowLeft|ArrowRight|ArrowUp|ArrowDown|Backspace|Delete)|Meta\+(Shift\+)?(Home|End)|Meta\+[ACXV]|Alt\+(Shift\+)?[^+]|Ctrl\+(Shift\+)?[ABDEFHKNOPTV])$/,
};

// Whether a stroke with Ctrl, Alt or Meta that the keymap in force leaves free is none of the
// editor's own keys either: then it does nothing in a code editor, rather than reach an editing
// command that happens to answer it (a neighbouring chord, the browser's own). The editor's keys
// are those of the platform it runs on, whichever platform's keymap is in force.
// `editorOwn`: the strokes the editor's own key bindings answer (editorStrokes).
export function strayChord(
  stroke: string,
  keymap: ResolvedKeymap,
  platform: Platform = browserPlatform(),
  editorOwn: ReadonlySet<string> = new Set(),
): boolean {
  if (!/^(Ctrl|Alt|Meta)\+/.test(stroke) || keymap.chords.has(stroke) || editorOwn.has(stroke)) return false;
  return !EDITOR_OWN[platform].test(stroke) && !TEXT_EDITING.test(stroke);
}

const browserPlatform = () => platformOf(typeof navigator === "undefined" ? undefined : navigator);

// A CodeMirror binding's key ("Mod-Shift-ArrowRight", "Alt-l") as a stroke, on `platform`.
/** @testOnly */
export function strokeOfBinding(key: string, platform: Platform): string | null {
  const parts = key.split(/-(?!$)/);
  const name = parts.pop() ?? "";
  const mods = parts.map((m) => {
    const l = m.toLowerCase();
    if (l === "mod") return platform === "macos" ? "Meta" : "Ctrl";
    if (l === "c" || l === "ctrl" || l === "control") return "Ctrl";
    if (l === "a" || l === "alt") return "Alt";
    if (l === "m" || l === "meta" || l === "cmd") return "Meta";
    if (l === "s" || l === "shift") return "Shift";
    return null;
  });
  if (mods.includes(null) || name === "" || name.includes(" ")) return null;
  return normaliseChord([...mods, name === "Space" || name === " " ? "Space" : name].join("+"));
}

interface EditorBinding {
  key?: string;
  mac?: string;
  win?: string;
  linux?: string;
  shift?: unknown;
}

// The strokes a code editor's own key bindings answer (their Shift variants too), first strokes
// only.
export function editorStrokes(
  bindings: readonly (readonly EditorBinding[])[],
  platform: Platform = browserPlatform(),
): Set<string> {
  const out = new Set<string>();
  for (const list of bindings)
    for (const b of list) {
      const key = (platform === "macos" ? b.mac : (b.win ?? b.linux)) ?? b.key;
      const first = key?.split(" ")[0];
      if (!first) continue;
      const stroke = strokeOfBinding(first, platform);
      if (!stroke) continue;
      out.add(stroke);
      if (b.shift) {
        const shifted = strokeOfBinding(`Shift-${first}`, platform);
        if (shifted) out.add(shifted);
      }
    }
  return out;
}

// Key presses a code editor held back from its own commands without running an action: the handlers
// that look an action's chords up (the tool windows') still take them.
const held = new WeakSet<Event>();

export function holdFromEditor(e: Event): void {
  held.add(e);
}

export function heldFromEditor(e: Event): boolean {
  return held.has(e);
}
