// Chord texts: one or more strokes split by single spaces, each the modifiers in the order Ctrl, Alt,
// Meta, Shift and a key ("Ctrl+K S", "Ctrl Ctrl+ArrowUp"). Everything read from keymaps and settings
// goes through normaliseChord; an invalid chord is null and is skipped wherever it is used.

export type Modifier = "Ctrl" | "Alt" | "Meta" | "Shift";
const MODIFIERS: readonly Modifier[] = ["Ctrl", "Alt", "Meta", "Shift"];

const MODIFIER_NAMES: Record<string, Modifier> = {
  ctrl: "Ctrl",
  control: "Ctrl",
  alt: "Alt",
  option: "Alt",
  opt: "Alt",
  meta: "Meta",
  cmd: "Meta",
  command: "Meta",
  shift: "Shift",
};

const NAMED_KEYS = [
  "ArrowUp",
  "ArrowDown",
  "ArrowLeft",
  "ArrowRight",
  "Enter",
  "Escape",
  "Tab",
  "Backspace",
  "Delete",
  "Home",
  "End",
  "PageUp",
  "PageDown",
  "Insert",
  "Space",
  "Click",
];
const NAMED = new Map(NAMED_KEYS.map((k) => [k.toLowerCase(), k]));
const ALIASES: Record<string, string> = { esc: "Escape", del: "Delete", return: "Enter", spacebar: "Space" };

// A chord text is short; a longer one is refused rather than split.
const MAX_CHORD = 200;

function normaliseKey(raw: string): string {
  if (raw === " ") return "Space";
  if ([...raw].length === 1) return raw.toUpperCase();
  const f = /^[fF](\d{1,2})$/.exec(raw);
  if (f) return `F${f[1]}`;
  const lower = raw.toLowerCase();
  return NAMED.get(lower) ?? ALIASES[lower] ?? raw;
}

function normaliseStroke(text: string): string | null {
  const stroke = text.trim();
  if (stroke === "") return null;
  let parts: string[];
  let key: string;
  if (stroke.endsWith("+")) {
    // A trailing "+" is the plus key itself.
    const head = stroke.slice(0, -1);
    parts = head === "" ? [] : head.split("+");
    if (parts.length > 0 && parts[parts.length - 1] === "") parts.pop();
    key = "+";
  } else {
    parts = stroke.split("+");
    key = parts.pop()!;
  }
  const held = new Set<Modifier>();
  for (const p of parts) {
    const m = MODIFIER_NAMES[p.trim().toLowerCase()];
    if (!m) return null;
    held.add(m);
  }
  if (key.trim() === "" && key !== " ") return null;
  // A lone modifier is the first half of a doubled-modifier chord ("Ctrl Ctrl+ArrowUp").
  const alone = parts.length === 0 ? MODIFIER_NAMES[key.toLowerCase()] : undefined;
  if (alone) return alone;
  return [...MODIFIERS.filter((m) => held.has(m)), normaliseKey(key)].join("+");
}

export function normaliseChord(text: unknown): string | null {
  if (typeof text !== "string" || text.length > MAX_CHORD) return null;
  const strokes = text.trim().split(/\s+/);
  if (strokes.length === 0 || strokes[0] === "") return null;
  const out: string[] = [];
  for (const s of strokes) {
    const n = normaliseStroke(s);
    if (n === null) return null;
    out.push(n);
  }
  return out.join(" ");
}

export function strokesOf(chord: string): string[] {
  return chord.split(" ");
}

export function isMouseChord(chord: string): boolean {
  return /(^|\+)Click$/.test(chord) || /(^|\+)Button\d+$/.test(chord);
}

const MODIFIER_KEYS = new Set(["Control", "Alt", "Meta", "Shift", "AltGraph", "CapsLock", "OS"]);
const CODE_KEYS: Record<string, string> = {
  Slash: "/",
  Backslash: "\\",
  BracketLeft: "[",
  BracketRight: "]",
  Comma: ",",
  Period: ".",
  Semicolon: ";",
  Quote: "'",
  Backquote: "`",
  Minus: "-",
  Equal: "=",
};

export interface HeldModifiers {
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

function heldPrefix(e: HeldModifiers): string {
  const held: Modifier[] = [];
  if (e.ctrlKey) held.push("Ctrl");
  if (e.altKey) held.push("Alt");
  if (e.metaKey) held.push("Meta");
  if (e.shiftKey) held.push("Shift");
  return held.map((m) => `${m}+`).join("");
}

// The stroke of a key press, or null for a modifier key alone. The physical key gives letters, digits
// and punctuation, so Shift or a layout does not change the chord.
export function strokeOfEvent(e: HeldModifiers & { key: string; code: string }): string | null {
  if (MODIFIER_KEYS.has(e.key)) return null;
  let key: string;
  const letter = /^Key([A-Z])$/.exec(e.code);
  const digit = /^Digit(\d)$/.exec(e.code);
  if (letter) key = letter[1];
  else if (digit) key = digit[1];
  else if (CODE_KEYS[e.code]) key = CODE_KEYS[e.code];
  else key = normaliseKey(e.key);
  return `${heldPrefix(e)}${key}`;
}

export function strokeOfClick(e: HeldModifiers): string {
  return `${heldPrefix(e)}Click`;
}

// The modifier a modifier key stands for (the doubled-modifier gesture), else null.
export function modifierOfKey(key: string): Modifier | null {
  switch (key) {
    case "Control":
      return "Ctrl";
    case "Alt":
      return "Alt";
    case "Meta":
      return "Meta";
    case "Shift":
      return "Shift";
    default:
      return null;
  }
}

export type Platform = "macos" | "windows";

const MAC_ORDER: readonly Modifier[] = ["Ctrl", "Alt", "Shift", "Meta"];
const MAC_SYMBOL: Record<Modifier, string> = { Ctrl: "⌃", Alt: "⌥", Shift: "⇧", Meta: "⌘" };

function displayStroke(stroke: string, platform: Platform): string {
  const parts =
    stroke === "+" ? ["+"] : stroke.endsWith("++") ? [...stroke.slice(0, -2).split("+"), "+"] : stroke.split("+");
  const key = parts.pop()!;
  const mods = parts as Modifier[];
  if (MODIFIER_NAMES[key.toLowerCase()] && mods.length === 0)
    return platform === "macos" ? MAC_SYMBOL[MODIFIER_NAMES[key.toLowerCase()]] : key === "Meta" ? "Win" : key;
  if (platform === "macos")
    return (
      MAC_ORDER.filter((m) => mods.includes(m))
        .map((m) => MAC_SYMBOL[m])
        .join("") + key
    );
  return [...mods.map((m) => (m === "Meta" ? "Win" : m)), key].join("+");
}

// A chord as the menus and the keymap page show it.
export function displayChord(chord: string, platform: Platform): string {
  return strokesOf(chord)
    .map((s) => displayStroke(s, platform))
    .join(" ");
}

// A mouse shortcut as the recorder takes it: a left click only with Ctrl, Alt or Meta held, the
// buttons beyond the third by number; the middle and right buttons and a plain click give nothing.
export function mouseShortcutOf(e: HeldModifiers & { button: number }): string | null {
  let key: string;
  if (e.button === 0) {
    if (!e.ctrlKey && !e.altKey && !e.metaKey) return null;
    key = "Click";
  } else if (e.button >= 3) key = `Button${e.button + 1}`;
  else return null;
  const mods = [e.ctrlKey && "Ctrl", e.altKey && "Alt", e.shiftKey && "Shift", e.metaKey && "Meta"].filter(Boolean);
  return normaliseChord([...mods, key].join("+"));
}
