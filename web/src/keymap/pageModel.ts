// What the Keymap page edits: a draft of a preset and its overrides, the conflicts of a new shortcut
// (only where both conditions can hold at once), and the names and ids of copied keymaps.
import { normaliseChord, strokesOf, type Platform } from "./chords";
import type { ActionDescriptor } from "./descriptors";
import { BUILTIN_KEYMAP_IDS, builtinKeymap, defaultKeymapId, type BuiltinKeymap } from "./presets";
import { customKeymapsOf, validOverrides, type KeymapSettings } from "./resolve";
import { parseWhen, evaluateNode, isBlankWhen, type WhenNode, type ContextValue } from "../floor/when";

interface CustomKeymap {
  name: string;
  parent: string;
  overrides: Record<string, string[]>;
}

export function customKeymaps(settings: KeymapSettings, platform: Platform): Record<string, CustomKeymap> {
  const out: Record<string, CustomKeymap> = {};
  for (const [id, v] of Object.entries(customKeymapsOf(settings)))
    out[id] = {
      name: typeof v.name === "string" && v.name !== "" ? v.name : id,
      parent: typeof v.parent === "string" && v.parent !== "" ? v.parent : defaultKeymapId(platform),
      overrides: validOverrides(v.overrides),
    };
  return out;
}

// An action the window holds, as its registry (or the owner's list in a settings window) gives it.
interface HeldAction {
  id: string;
  title: string;
  when?: string;
}

export interface ListedAction {
  id: string;
  // The text shown.
  title: string;
  when?: string;
  hidden: boolean;
  category?: string;
}

// The actions the page lists: those the window holds that the catalogue describes, with the
// catalogue's title, condition and hidden flag, in its order; then the plugins' commands. The other
// actions without a descriptor (each tool window's, the project view's options) are not listed.
export function listedActions(
  held: readonly HeldAction[],
  descriptors: readonly ActionDescriptor[],
  textOf: (key: string) => string,
): ListedAction[] {
  const ids = new Set(held.map((a) => a.id));
  const out: ListedAction[] = descriptors
    .filter((d) => ids.has(d.id))
    .map((d) => ({
      id: d.id,
      title: textOf(d.title),
      ...(d.when ? { when: d.when } : {}),
      hidden: d.hidden === true,
      ...(d.group ? { category: textOf(d.group) } : {}),
    }));
  for (const a of held)
    if (a.id.startsWith("plugin."))
      out.push({ id: a.id, title: a.title, ...(a.when ? { when: a.when } : {}), hidden: false });
  return out;
}

export function selectedKeymap(settings: KeymapSettings, platform: Platform): string {
  const id = typeof settings.keymap === "string" ? settings.keymap : "";
  if (id && (builtinKeymap(id) || customKeymaps(settings, platform)[id])) return id;
  return defaultKeymapId(platform);
}

export interface Draft {
  preset: BuiltinKeymap;
  overrides: Record<string, string[]>;
}

export function draftOf(settings: KeymapSettings, platform: Platform): Draft {
  const id = selectedKeymap(settings, platform);
  const custom = customKeymaps(settings, platform)[id];
  if (custom)
    return {
      preset: builtinKeymap(custom.parent) ?? builtinKeymap(defaultKeymapId(platform))!,
      overrides: custom.overrides,
    };
  return { preset: builtinKeymap(id)!, overrides: validOverrides(settings.keymapOverrides) };
}

function unique(list: string[]): string[] {
  const out: string[] = [];
  for (const raw of list) {
    const c = normaliseChord(raw);
    if (c && !out.includes(c)) out.push(c);
  }
  return out;
}

function presetShortcuts(preset: BuiltinKeymap, action: string): string[] {
  const out: string[] = [];
  for (const map of [preset.bindings, preset.shared]) for (const [c, a] of map) if (a === action) out.push(c);
  return unique(out);
}

export function shortcutsOf(draft: Draft, action: string): string[] {
  const o = draft.overrides[action];
  return o ? unique(o) : presetShortcuts(draft.preset, action);
}

// The draft with the action's shortcuts set; a list equal to the preset's is no override.
export function withShortcuts(draft: Draft, action: string, list: string[]): Draft {
  const overrides = { ...draft.overrides };
  const next = unique(list);
  const preset = presetShortcuts(draft.preset, action);
  if (next.length === preset.length && next.every((c, i) => c === preset[i])) delete overrides[action];
  else overrides[action] = next;
  return { ...draft, overrides };
}

// The settings writes that store the draft: with a built-in keymap the overrides replace the global
// ones; with a custom keymap they become its own, and each global override of an action whose value
// changed follows it.
export function saveDraft(
  settings: KeymapSettings,
  platform: Platform,
  draft: Draft,
): Array<[key: "keymapOverrides" | "customKeymaps", value: unknown]> {
  const id = selectedKeymap(settings, platform);
  const customs = customKeymaps(settings, platform);
  const custom = customs[id];
  if (!custom) return [["keymapOverrides", draft.overrides]];
  const global = validOverrides(settings.keymapOverrides);
  const writes: Array<["keymapOverrides" | "customKeymaps", unknown]> = [
    ["customKeymaps", { ...customs, [id]: { ...custom, overrides: draft.overrides } }],
  ];
  let changed = false;
  const nextGlobal = { ...global };
  for (const action of new Set([...Object.keys(custom.overrides), ...Object.keys(draft.overrides)])) {
    if (!(action in global)) continue;
    if (JSON.stringify(custom.overrides[action]) === JSON.stringify(draft.overrides[action])) continue;
    if (draft.overrides[action]) nextGlobal[action] = draft.overrides[action];
    else delete nextGlobal[action];
    changed = true;
  }
  if (changed) writes.push(["keymapOverrides", nextGlobal]);
  return writes;
}

// Switching between built-in keymaps keeps each override unless it equals the new keymap's own.
export function rebaseOverrides(overrides: Record<string, string[]>, to: BuiltinKeymap): Record<string, string[]> {
  const out: Record<string, string[]> = {};
  for (const [action, list] of Object.entries(overrides)) {
    const own = presetShortcuts(to, action);
    const next = unique(list);
    if (!(next.length === own.length && next.every((c, i) => c === own[i]))) out[action] = list;
  }
  return out;
}

// Condition overlap: whether two conditions can both hold.
const MAX_ASSIGNMENTS = 4096;

function namesAndValues(node: WhenNode, names: Map<string, Set<string>>): void {
  switch (node.kind) {
    case "name":
      if (!names.has(node.name)) names.set(node.name, new Set());
      return;
    case "compare":
      if (!names.has(node.name)) names.set(node.name, new Set());
      names.get(node.name)!.add(node.value);
      return;
    case "not":
      namesAndValues(node.of, names);
      return;
    default:
      namesAndValues(node.left, names);
      namesAndValues(node.right, names);
  }
}

/** @testOnly */
export function conditionsOverlap(a: string | undefined, b: string | undefined): boolean {
  if (isBlankWhen(a) || isBlankWhen(b) || a!.trim() === b!.trim()) return true;
  if (/['"]/.test(a!) || /['"]/.test(b!)) return true;
  const ta = parseWhen(a!);
  const tb = parseWhen(b!);
  if (!ta || !tb) return true;
  const names = new Map<string, Set<string>>();
  namesAndValues(ta, names);
  namesAndValues(tb, names);
  // The focus keys describe one place: none of them, or exactly one.
  const focus = [...names.keys()].filter((n) => n.endsWith("Focus"));
  const others = [...names.keys()].filter((n) => !n.endsWith("Focus"));
  const choices = others.map((n) => [true, undefined, "\u0001other", ...names.get(n)!] as ContextValue[]);
  const places: Array<Record<string, ContextValue>> = [{}];
  const editorKeys = focus.filter((n) => n.startsWith("editor"));
  if (editorKeys.length) places.push(Object.fromEntries(editorKeys.map((n) => [n, true])));
  for (const n of focus) if (!n.startsWith("editor")) places.push({ [n]: true });
  let total = places.length;
  for (const c of choices) {
    total *= c.length;
    if (total > MAX_ASSIGNMENTS) return true;
  }
  const ctx: Record<string, ContextValue> = {};
  const tryFrom = (i: number): boolean => {
    if (i === others.length) return evaluateNode(ta, ctx) && evaluateNode(tb, ctx);
    for (const v of choices[i]) {
      ctx[others[i]] = v;
      if (tryFrom(i + 1)) return true;
    }
    delete ctx[others[i]];
    return false;
  };
  for (const place of places) {
    for (const n of focus) delete ctx[n];
    Object.assign(ctx, place);
    if (tryFrom(0)) return true;
  }
  return false;
}

export interface Conflict {
  action: string;
  chord: string;
  prefix: boolean;
}

// The actions whose shortcuts clash with `chord` for `action`: the same chord, or one that is the
// other's first stroke.
export function conflictsOf(
  draft: Draft,
  action: string,
  chord: string,
  actions: ReadonlyArray<{ id: string; when?: string }>,
  titleOf: (id: string) => string,
): Conflict[] {
  const whenOf = new Map(actions.map((a) => [a.id, a.when]));
  const first = strokesOf(chord)[0];
  const out: Conflict[] = [];
  for (const a of actions) {
    if (a.id === action || !conditionsOverlap(whenOf.get(action), a.when)) continue;
    for (const c of shortcutsOf(draft, a.id)) {
      if (c === chord) out.push({ action: a.id, chord: c, prefix: false });
      else if ((strokesOf(c).length > 1 && strokesOf(c)[0] === chord) || (strokesOf(chord).length > 1 && c === first))
        out.push({ action: a.id, chord: c, prefix: true });
    }
  }
  return out.sort((x, y) => Number(x.prefix) - Number(y.prefix) || titleOf(x.action).localeCompare(titleOf(y.action)));
}

// "{name} copy", else "{name} copy {n}" with the smallest n from 2 that no keymap has.
export function copyName(name: string, taken: ReadonlySet<string>, copy: (name: string, n?: number) => string): string {
  const plain = copy(name);
  if (!taken.has(plain)) return plain;
  for (let n = 2; ; n++) {
    const next = copy(name, n);
    if (!taken.has(next)) return next;
  }
}

export function customIdFor(name: string, taken: ReadonlySet<string>): string {
  const slug =
    name
      .toLowerCase()
      .replace(/[^\p{L}\p{N}]+/gu, "-")
      .replace(/^-+|-+$/g, "") || "keymap";
  let id = `custom.${slug}`;
  for (let n = 2; taken.has(id); n++) id = `custom.${slug}-${n}`;
  return id;
}

export const BUILTIN_IDS = BUILTIN_KEYMAP_IDS;
