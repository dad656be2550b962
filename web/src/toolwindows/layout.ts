// The layout of the tool windows around the editor: which window each of the six slots shows, the
// sides' sizes and splits, the user's placements and stripe buttons, and the operations on it. Pure:
// the store applies these to the window's state and saves the result per project.

export const SLOTS = ["left", "left-split", "bottom", "bottom-split", "right", "right-split"] as const;
export type Slot = (typeof SLOTS)[number];
export type Side = "left" | "bottom" | "right";
const SIDES: readonly Side[] = ["left", "bottom", "right"];

interface Placement {
  anchor: Side;
  split?: boolean;
  order?: number;
}

// What the frame needs of a registered window.
export interface WindowDef {
  id: string;
  anchor: Side;
  secondary?: boolean;
  order?: number;
  stripe?: "shown" | "onUse";
  startsHidden?: boolean;
  title: string;
}

type Visible = Record<Slot, string | null>;

export interface Layout {
  visible: Visible;
  sizes: Record<Side, number>;
  splits: Record<Side, number>;
  placements: Record<string, Placement>;
  stripeButtons: Record<string, boolean>;
}

export interface FrameState extends Layout {
  maximized: Side | null;
  focused: string | null;
  lastActive: string | null;
  // Bodies once created stay alive while hidden.
  mounted: string[];
  focusRequest: { id: string; seq: number } | null;
  stashed: Visible | null;
}

const DEFAULT_SIZES: Record<Side, number> = { left: 240, right: 300, bottom: 280 };
export const MIN_SIZES: Record<Side, number> = { left: 140, right: 160, bottom: 90 };
export const MAXIMIZED_SHARE: Record<Side, number> = { left: 82, right: 82, bottom: 88 };
const STRETCH_STEP = 24;

function emptyVisible(): Visible {
  return { left: null, "left-split": null, bottom: null, "bottom-split": null, right: null, "right-split": null };
}

function defaultLayout(): Layout {
  return {
    visible: { ...emptyVisible(), left: "project" },
    sizes: { ...DEFAULT_SIZES },
    splits: { left: 0.5, bottom: 0.5, right: 0.5 },
    placements: {},
    stripeButtons: {},
  };
}

export function initialState(): FrameState {
  return {
    ...defaultLayout(),
    maximized: null,
    focused: null,
    lastActive: null,
    mounted: [],
    focusRequest: null,
    stashed: null,
  };
}

export function sideOf(slot: Slot): Side {
  return slot.replace("-split", "") as Side;
}

function isSplitSlot(slot: Slot): boolean {
  return slot.endsWith("-split");
}

export function slotFor(side: Side, split: boolean): Slot {
  return (split ? `${side}-split` : side) as Slot;
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);
const isSide = (v: unknown): v is Side => v === "left" || v === "bottom" || v === "right";

// The definition overlaid with the user's placement.
function effectivePlacement(
  def: Pick<WindowDef, "anchor" | "secondary" | "order">,
  placement: Placement | undefined,
): { side: Side; split: boolean; order: number } {
  if (!placement) return { side: def.anchor, split: def.secondary === true, order: def.order ?? 100 };
  const split =
    placement.split !== undefined ? placement.split : placement.anchor === def.anchor && def.secondary === true;
  return { side: placement.anchor, split, order: placement.order ?? def.order ?? 100 };
}

function slotOf(def: WindowDef, placements: Record<string, Placement>): Slot {
  const p = effectivePlacement(def, placements[def.id]);
  return slotFor(p.side, p.split);
}

// The windows of a slot by order, then by title.
function windowsOf(defs: readonly WindowDef[], placements: Record<string, Placement>, slot: Slot): WindowDef[] {
  return defs
    .filter((d) => slotOf(d, placements) === slot)
    .map((d) => ({ d, order: effectivePlacement(d, placements[d.id]).order }))
    .sort((a, b) => a.order - b.order || a.d.title.localeCompare(b.d.title))
    .map((x) => x.d);
}

// A stored layout read back: what is out of range or of the wrong kind gives the default.
/** @testOnly */
export function readLayout(saved: unknown): Layout {
  const layout = defaultLayout();
  if (!isObject(saved)) return layout;
  const version = typeof saved.v === "number" ? saved.v : 1;
  if (isObject(saved.placements)) {
    for (const [id, raw] of Object.entries(saved.placements)) {
      if (!isObject(raw) || !isSide(raw.anchor)) continue;
      const p: Placement = { anchor: raw.anchor };
      if (typeof raw.split === "boolean") p.split = raw.split;
      else if (version < 2 && raw.anchor === "right" && raw.secondary === true) p.split = true;
      if (typeof raw.order === "number" && Number.isFinite(raw.order)) p.order = raw.order;
      layout.placements[id] = p;
    }
  }
  if (isObject(saved.visible)) {
    const visible = emptyVisible();
    for (const slot of SLOTS) {
      const v = saved.visible[slot];
      visible[slot] = typeof v === "string" ? v : null;
    }
    layout.visible = visible;
  }
  if (isObject(saved.sizes))
    for (const side of SIDES) {
      const v = saved.sizes[side];
      if (typeof v === "number" && Number.isFinite(v) && v >= 80 && v <= 4000) layout.sizes[side] = Math.round(v);
    }
  if (isObject(saved.splits))
    for (const side of SIDES) {
      const v = saved.splits[side];
      if (typeof v === "number" && Number.isFinite(v) && v >= 0.1 && v <= 0.9) layout.splits[side] = v;
    }
  if (isObject(saved.stripeButtons))
    for (const [id, v] of Object.entries(saved.stripeButtons)) if (typeof v === "boolean") layout.stripeButtons[id] = v;
  return layout;
}

// Every shown window moves to the slot its placement gives, unless that slot is taken.
export function settle(state: FrameState, defs: readonly WindowDef[]): FrameState {
  const visible = { ...state.visible };
  let moved = false;
  for (const slot of SLOTS) {
    const id = visible[slot];
    const def = id ? defs.find((d) => d.id === id) : undefined;
    if (!def) continue;
    const target = slotOf(def, state.placements);
    if (target === slot) continue;
    visible[slot] = null;
    if (visible[target] === null) visible[target] = def.id;
    moved = true;
  }
  return moved ? { ...state, visible } : state;
}

export function loadState(saved: unknown, defs: readonly WindowDef[]): FrameState {
  let state: FrameState = { ...initialState(), ...readLayout(saved) };
  state = settle(state, defs);
  const visible = { ...state.visible };
  for (const slot of SLOTS) if (defs.some((d) => d.id === visible[slot] && d.startsHidden)) visible[slot] = null;
  return { ...state, visible, mounted: SLOTS.map((s) => visible[s]).filter((id): id is string => id !== null) };
}

export function slotShowing(state: Pick<Layout, "visible">, id: string): Slot | null {
  return SLOTS.find((s) => state.visible[s] === id) ?? null;
}

export function isVisible(state: Pick<Layout, "visible">, id: string): boolean {
  return slotShowing(state, id) !== null;
}

export function show(
  state: FrameState,
  defs: readonly WindowDef[],
  id: string,
  focus: boolean,
  seq: number,
): FrameState {
  const def = defs.find((d) => d.id === id);
  if (!def) return state;
  const slot = slotOf(def, state.placements);
  const visible = { ...state.visible };
  const was = slotShowing(state, id);
  if (was && was !== slot) visible[was] = null;
  visible[slot] = id;
  const side = sideOf(slot);
  return {
    ...state,
    visible,
    mounted: state.mounted.includes(id) ? state.mounted : [...state.mounted, id],
    stripeButtons: state.stripeButtons[id] === false ? { ...state.stripeButtons, [id]: true } : state.stripeButtons,
    lastActive: id,
    stashed: null,
    maximized: state.maximized !== null && state.maximized !== side ? null : state.maximized,
    focusRequest: focus ? { id, seq } : state.focusRequest,
  };
}

export function hide(state: FrameState, id: string): FrameState {
  const slot = slotShowing(state, id);
  if (!slot) return state;
  const visible = { ...state.visible, [slot]: null };
  const side = sideOf(slot);
  const other = isSplitSlot(slot) ? side : slotFor(side, true);
  return {
    ...state,
    visible,
    maximized: state.maximized === side && visible[other] === null ? null : state.maximized,
    lastActive: state.lastActive === id ? null : state.lastActive,
    focused: state.focused === id ? null : state.focused,
  };
}

// Nothing shown and a stash: the stash comes back; else everything goes into the stash.
export function hideAll(state: FrameState, registered: (id: string) => boolean): FrameState {
  const shown = SLOTS.some((s) => state.visible[s] !== null && registered(state.visible[s]!));
  if (shown)
    return { ...state, stashed: { ...state.visible }, visible: emptyVisible(), maximized: null, focused: null };
  if (!state.stashed) return state;
  const visible = state.stashed;
  const mounted = [...state.mounted];
  for (const s of SLOTS) if (visible[s] && !mounted.includes(visible[s]!)) mounted.push(visible[s]!);
  return { ...state, visible, stashed: null, mounted };
}

// The window goes to `slot` before `before` (or at the end); the slot's orders are renumbered.
export function moveTo(
  state: FrameState,
  defs: readonly WindowDef[],
  id: string,
  slot: Slot,
  before: string | null,
): FrameState {
  if (id === before) return state;
  const def = defs.find((d) => d.id === id);
  if (!def) return state;
  const others = windowsOf(defs, state.placements, slot).filter((d) => d.id !== id);
  const at = before ? others.findIndex((d) => d.id === before) : -1;
  const ordered = [...others];
  ordered.splice(at < 0 ? ordered.length : at, 0, def);
  const side = sideOf(slot);
  const placements = { ...state.placements };
  ordered.forEach((d, i) => {
    const order = (i + 1) * 10;
    if (d.id === id) placements[d.id] = { anchor: side, split: isSplitSlot(slot), order };
    else {
      const p = effectivePlacement(d, placements[d.id]);
      placements[d.id] = { ...(placements[d.id] ?? { anchor: p.side }), order };
    }
  });
  let next: FrameState = { ...state, placements };
  const was = slotShowing(state, id);
  if (was) {
    const visible = { ...next.visible, [was]: null, [slot]: id };
    next = {
      ...next,
      visible,
      maximized: state.maximized !== null && sideOf(was) !== side ? null : state.maximized,
    };
  }
  return next;
}

export function restoreDefault(state: FrameState): FrameState {
  return { ...state, ...defaultLayout(), maximized: null, stashed: null };
}

export function setSize(state: FrameState, side: Side, px: number): FrameState {
  if (state.maximized === side || !Number.isFinite(px) || px < 80) return state;
  const size = Math.round(px);
  if (state.sizes[side] === size) return state;
  return { ...state, sizes: { ...state.sizes, [side]: size } };
}

export function setSplit(state: FrameState, side: Side, ratio: number): FrameState {
  const r = Math.round(Math.min(0.9, Math.max(0.1, ratio)) * 1000) / 1000;
  if (state.splits[side] === r) return state;
  return { ...state, splits: { ...state.splits, [side]: r } };
}

export type Direction = "left" | "right" | "up" | "down";

// A step of the active side: outward grows, inward shrinks, capped at the window's size less 160.
export function stretch(state: FrameState, dir: Direction, inner: { width: number; height: number }): FrameState {
  const id = state.focused ?? state.lastActive;
  const slot = id ? slotShowing(state, id) : null;
  if (!slot) return state;
  const side = sideOf(slot);
  const grow: Record<Side, Direction> = { left: "right", right: "left", bottom: "up" };
  const shrink: Record<Side, Direction> = { left: "left", right: "right", bottom: "down" };
  const delta = dir === grow[side] ? STRETCH_STEP : dir === shrink[side] ? -STRETCH_STEP : 0;
  if (delta === 0) return state;
  const cap = (side === "bottom" ? inner.height : inner.width) - 160;
  return setSize(state, side, Math.min(cap, state.sizes[side] + delta));
}

export function toggleMaximized(state: FrameState, side: Side): FrameState {
  return { ...state, maximized: state.maximized === side ? null : side };
}

// Shown when its entry says so, else unless the window is "on use"; a visible window always has one.
export function hasStripeButton(state: Pick<Layout, "stripeButtons" | "visible">, def: WindowDef): boolean {
  if (isVisible(state, def.id)) return true;
  const entry = state.stripeButtons[def.id];
  return entry !== undefined ? entry : def.stripe !== "onUse";
}

export function removeStripeButton(state: FrameState, id: string): FrameState {
  return { ...hide(state, id), stripeButtons: { ...state.stripeButtons, [id]: false } };
}

// What is stored for the project.
export function savedForm(layout: Layout): Record<string, unknown> {
  return {
    v: 2,
    visible: { ...layout.visible },
    sizes: { ...layout.sizes },
    splits: { ...layout.splits },
    placements: JSON.parse(JSON.stringify(layout.placements)) as Record<string, unknown>,
    stripeButtons: { ...layout.stripeButtons },
  };
}

// A badge's text: nothing for an absent value, 0 or empty; "99+" above 99.
export function badgeText(value: number | string | null | undefined, overflow: string): string | null {
  if (value === null || value === undefined || value === 0 || value === "") return null;
  if (typeof value === "number") return value > 99 ? overflow : String(value);
  return value;
}

const STRIPE_MIN = 32;
const STRIPE_NAMES_MIN = 44;
const STRIPE_MAX = 96;
const STRIPE_DEFAULT = 56;

// A stripe's stored look: the width clamped to 44–96 (default 56) and its own names flag.
export function stripeOf(look: unknown, side: "left" | "right"): { width: number; names: boolean | null } {
  const stripes = (look as { stripes?: Record<string, unknown> } | undefined)?.stripes;
  const entry =
    stripes && typeof stripes === "object" ? (stripes[side] as Record<string, unknown> | undefined) : undefined;
  const w = entry?.width;
  const width =
    typeof w === "number" && Number.isFinite(w)
      ? Math.min(STRIPE_MAX, Math.max(STRIPE_NAMES_MIN, Math.round(w)))
      : STRIPE_DEFAULT;
  return { width, names: typeof entry?.names === "boolean" ? entry.names : null };
}

// A drag of the stripe's handle to `px`: held between 32 and 96; below 44 the names go and the
// stored width stays, from 44 the names show at that width.
export function stripeDragged(px: number, stored: number): { width: number; names: boolean } {
  const r = Math.min(STRIPE_MAX, Math.max(STRIPE_MIN, Math.round(px)));
  return r < STRIPE_NAMES_MIN ? { width: stored, names: false } : { width: r, names: true };
}

// The arrow keys on the handle: with names, ±8 (below 44 the names go, the width kept); without,
// only the outward key acts, showing the names at 44.
export function stripeKeyed(outward: boolean, names: boolean, width: number): { width: number; names: boolean } | null {
  if (!names) return outward ? { width: STRIPE_NAMES_MIN, names: true } : null;
  const next = width + (outward ? 8 : -8);
  if (next < STRIPE_NAMES_MIN) return { width, names: false };
  return { width: Math.min(STRIPE_MAX, next), names: true };
}
