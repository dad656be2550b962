// The keymap in force: a built-in keymap (or a custom keymap's parent), its custom overrides, then the
// user's global overrides; resolved again whenever the settings change.
import { isMouseChord, normaliseChord, strokesOf, type Platform } from "./chords";
import { builtinKeymap, defaultKeymapId } from "./presets";

export interface KeymapSettings {
  keymap?: unknown;
  keymapOverrides?: unknown;
  customKeymaps?: unknown;
}

export interface ResolvedKeymap {
  id: string;
  platform: Platform;
  // chord → action id: what the key handlers act on.
  chords: Map<string, string>;
  // Further chords of an action, for the handlers that look an action's chords up.
  shared: Map<string, string>;
  // The leading strokes of every chord of more than one stroke.
  prefixes: Set<string>;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

// Only entries whose value is a list of strings count.
export function validOverrides(v: unknown): Record<string, string[]> {
  const out: Record<string, string[]> = {};
  if (!isObject(v)) return out;
  for (const [action, list] of Object.entries(v))
    if (Array.isArray(list) && list.every((c) => typeof c === "string")) out[action] = list as string[];
  return out;
}

function applyOverrides(
  chords: Map<string, string>,
  shared: Map<string, string>,
  overrides: Record<string, string[]>,
): void {
  for (const [action, list] of Object.entries(overrides)) {
    for (const map of [chords, shared]) for (const [c, a] of [...map]) if (a === action) map.delete(c);
    for (const raw of list) {
      const c = normaliseChord(raw);
      if (!c) continue;
      chords.set(c, action);
      shared.delete(c);
    }
  }
}

export function platformOf(nav: { platform?: string; userAgentData?: { platform?: string } } | undefined): Platform {
  const fromData = nav?.userAgentData?.platform;
  const text = fromData && fromData.trim() !== "" ? fromData : (nav?.platform ?? "");
  return /mac/i.test(text) ? "macos" : "windows";
}

export function customKeymapsOf(settings: KeymapSettings): Record<string, Record<string, unknown>> {
  const all = settings.customKeymaps;
  const out: Record<string, Record<string, unknown>> = {};
  if (!isObject(all)) return out;
  for (const [id, v] of Object.entries(all)) if (isObject(v)) out[id] = v;
  return out;
}

export function resolveKeymap(settings: KeymapSettings, platform: Platform): ResolvedKeymap {
  const fallback = builtinKeymap(defaultKeymapId(platform))!;
  const name = typeof settings.keymap === "string" && settings.keymap !== "" ? settings.keymap : "";
  const custom = name ? customKeymapsOf(settings)[name] : undefined;
  let base = fallback;
  let customUsed = false;
  if (custom) {
    const parent = typeof custom.parent === "string" ? builtinKeymap(custom.parent) : undefined;
    if (parent) {
      base = parent;
      customUsed = true;
    }
  } else if (name) base = builtinKeymap(name) ?? fallback;
  const chords = new Map(base.bindings);
  const shared = new Map(base.shared);
  if (customUsed) applyOverrides(chords, shared, validOverrides(custom!.overrides));
  applyOverrides(chords, shared, validOverrides(settings.keymapOverrides));
  const prefixes = new Set<string>();
  for (const c of chords.keys()) {
    const strokes = strokesOf(c);
    for (let i = 1; i < strokes.length; i++) prefixes.add(strokes.slice(0, i).join(" "));
  }
  return { id: customUsed ? name : base.id, platform: base.platform, chords, shared, prefixes };
}

// Each resolved keymap's chords by action, made at its first look-up (a resolved keymap is not changed
// once made): the menus ask the chord of every action at each draw, and a walk over the whole keymap
// for each was half of what the page allocated while threads were opened.
const byAction = new WeakMap<ResolvedKeymap, Map<string, string[]>>();
const NONE: readonly string[] = Object.freeze([]);

// Every chord of the action: primary, then shared.
export function chordsOfAction(k: ResolvedKeymap, action: string): readonly string[] {
  let index = byAction.get(k);
  if (!index) {
    index = new Map();
    for (const map of [k.chords, k.shared])
      for (const [c, a] of map) {
        const list = index.get(a);
        if (!list) index.set(a, [c]);
        else if (!list.includes(c)) list.push(c);
      }
    byAction.set(k, index);
  }
  return index.get(action) ?? NONE;
}

// The chord a menu shows: the first that is not a mouse chord.
export function chordOfAction(k: ResolvedKeymap, action: string): string | undefined {
  return chordsOfAction(k, action).find((c) => !isMouseChord(c));
}
