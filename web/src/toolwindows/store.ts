// The window's tool-window layout: loaded for the shown project once the UI state is restored and on
// every change of project, kept in step with the areas' own visibility, saved with the UI state.
import { listenForKeys } from "../components";
import { actionsChanged, invokeAction, registerAction, type Action } from "../floor/actions";
// Not the keymap's api: it brings the editor's key layer, and with it the editor's code, into the
// welcome screen's first script.
import { strokeOfEvent } from "../keymap/chords";
import { heldFromEditor } from "../keymap/sequence";
import { currentKeymap } from "../keymap/store";
import {
  onToolWindowsChanged,
  registeredToolWindows,
  isFrameWindow,
  setToolWindowOperations,
  toolWindowScope,
  type ToolWindow,
} from "../floor/toolWindows";
import { text } from "../i18n";
import { usage } from "../plugins";
import { Store } from "../state";
import type { Json } from "../uistate/record";
import { restoredUiState, updateUiMembers } from "../uistate/store";
import {
  hide,
  hideAll,
  initialState,
  isVisible,
  loadState,
  moveTo,
  removeStripeButton,
  restoreDefault,
  savedForm,
  setSize,
  setSplit,
  settle,
  show,
  slotShowing,
  stretch,
  toggleMaximized,
  sideOf,
  type Direction,
  type FrameState,
  type Layout,
  type Side,
  type Slot,
  type WindowDef,
} from "./layout";

export const frameState = new Store<FrameState>(initialState());
// Set once a layout was loaded for the current scope.
export const frameReady = new Store<boolean>(false);

let scope: string | null = null;
let seq = 0;
// Every project's stored layout as this window knows it, and the stripes' look.
let layouts: Record<string, Json> = {};
// The stripes' own look: {stripes: {left: {width, names?}, right: {width, names?}}}.
export const stripeLook = new Store<Json | undefined>(undefined);
let loadedOnce = false;

export function frameDefs(): WindowDef[] {
  return registeredToolWindows()
    .filter(isFrameWindow)
    .map((w) => ({
      id: w.id,
      anchor: w.anchor,
      secondary: w.secondary,
      order: w.order,
      stripe: w.stripe,
      startsHidden: w.startsHidden,
      title: w.title!(),
    }));
}

export function frameWindow(id: string): ToolWindow | undefined {
  return registeredToolWindows().find((w) => w.id === id && isFrameWindow(w));
}

const registered = (id: string) => frameWindow(id) !== undefined;

function savedPart(s: FrameState): Layout {
  return {
    visible: s.visible,
    sizes: s.sizes,
    splits: s.splits,
    placements: s.placements,
    stripeButtons: s.stripeButtons,
  };
}

// The member is written only when it holds a layout or a look.
function writeMember(): void {
  const member: Record<string, Json> = {};
  if (Object.keys(layouts).length > 0) member.layouts = layouts;
  const look = stripeLook.get();
  if (look !== undefined) member.appearance = look;
  updateUiMembers({ toolWindows: Object.keys(member).length > 0 ? member : undefined });
}

function persist(next: FrameState, before: FrameState): void {
  if (!scope || !frameReady.get()) return;
  const a = JSON.stringify(savedForm(savedPart(next)));
  if (a === JSON.stringify(savedForm(savedPart(before)))) return;
  layouts = { ...layouts, [scope]: JSON.parse(a) as Json };
  writeMember();
}

// A stripe's width and, when it differs from the IDE option, its own names flag.
export function setStripeLook(side: "left" | "right", width: number, names: boolean, ideNames: boolean): void {
  const look = stripeLook.get();
  const base = look && typeof look === "object" && !Array.isArray(look) ? look : {};
  const stripes = base.stripes && typeof base.stripes === "object" && !Array.isArray(base.stripes) ? base.stripes : {};
  const entry: Record<string, Json> = { width };
  if (names !== ideNames) entry.names = names;
  stripeLook.set({ ...base, stripes: { ...stripes, [side]: entry } });
  writeMember();
}

// "Show Tool Window Names" sets the IDE option: the stripes drop their own flags, keeping their widths.
export function dropStripeNames(): void {
  const look = stripeLook.get();
  if (!look || typeof look !== "object" || Array.isArray(look)) return;
  const stripes = look.stripes;
  if (!stripes || typeof stripes !== "object" || Array.isArray(stripes)) return;
  const next: Record<string, Json> = {};
  for (const [side, v] of Object.entries(stripes))
    next[side] = v && typeof v === "object" && !Array.isArray(v) && "width" in v ? { width: v.width } : v;
  stripeLook.set({ ...look, stripes: next });
  writeMember();
}

function apply(change: (s: FrameState) => FrameState): void {
  const before = frameState.get();
  const next = change(before);
  if (next === before) return;
  frameState.set(next);
  persist(next, before);
  syncAreas(before, next);
  for (const w of registeredToolWindows()) {
    const was = isVisible(before, w.id);
    const now = isVisible(next, w.id);
    if (was !== now) usage(now ? "toolwindow.shown" : "toolwindow.hidden", { id: w.id });
  }
}

// Set while the frame tells the areas: windows that share a store of their area hear each other's
// changes, which are not theirs to follow.
let syncing = false;

// The areas whose windows the frame showed or hid are told.
function syncAreas(before: FrameState, next: FrameState): void {
  syncing = true;
  try {
    for (const w of registeredToolWindows()) {
      if (!w.visibility) continue;
      const was = isVisible(before, w.id);
      const now = isVisible(next, w.id);
      if (was === now) continue;
      if (now && !w.visibility.shown()) w.visibility.show();
      if (!now && w.visibility.shown()) w.visibility.hide();
    }
  } finally {
    syncing = false;
  }
}

// Where the focus goes when a tool window that held it goes: the editor, else nowhere in particular.
function focusEditor(): void {
  const target = document.querySelector<HTMLElement>(".cm-editor .cm-content");
  if (target) target.focus();
  else if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
}

function focusLeftHidden(before: FrameState): void {
  const held = before.focused;
  if (held && !isVisible(frameState.get(), held)) focusEditor();
}

export const toolWindowOps = {
  show(id: string, focus = false): void {
    if (!registered(id)) return;
    apply((s) => show(s, frameDefs(), id, focus, ++seq));
  },
  hide(id: string): void {
    const before = frameState.get();
    apply((s) => hide(s, id));
    focusLeftHidden(before);
  },
  isVisible(id: string): boolean {
    return isVisible(frameState.get(), id);
  },
  toggle(id: string): void {
    if (isVisible(frameState.get(), id)) toolWindowOps.hide(id);
    else toolWindowOps.show(id, true);
  },
  // The action `toolwindow.<id>`.
  activate(id: string): void {
    const s = frameState.get();
    if (!isVisible(s, id)) toolWindowOps.show(id, true);
    else if (s.focused !== id) apply((st) => ({ ...st, focusRequest: { id, seq: ++seq } }));
    else toolWindowOps.hide(id);
  },
  hideAll(): void {
    const before = frameState.get();
    apply((s) => hideAll(s, registered));
    focusLeftHidden(before);
  },
  hideActive(): void {
    const s = frameState.get();
    const id = s.focused ?? s.lastActive;
    if (id) toolWindowOps.hide(id);
  },
  jumpToLast(): void {
    const last = shownLast;
    toolWindowOps.show(last && registered(last) ? last : "project", true);
  },
  maximize(id?: string): void {
    const s = frameState.get();
    const target = id ?? s.focused ?? s.lastActive;
    if (!target || !registered(target)) return;
    if (!isVisible(s, target)) toolWindowOps.show(target, false);
    const slot = slotShowing(frameState.get(), target);
    if (slot) apply((st) => toggleMaximized(st, sideOf(slot)));
  },
  stretch(dir: Direction): void {
    apply((s) => stretch(s, dir, { width: window.innerWidth, height: window.innerHeight }));
  },
  moveTo(id: string, slot: Slot, before: string | null = null): void {
    apply((s) => moveTo(s, frameDefs(), id, slot, before));
  },
  restoreDefault(): void {
    const before = frameState.get();
    apply((s) => settle(restoreDefault(s), frameDefs()));
    focusLeftHidden(before);
  },
  removeStripeButton(id: string): void {
    const before = frameState.get();
    apply((s) => removeStripeButton(s, id));
    focusLeftHidden(before);
  },
  setSize(side: Side, px: number): void {
    apply((s) => setSize(s.maximized === side ? { ...s, maximized: null } : s, side, px));
  },
  setSplit(side: Side, ratio: number): void {
    apply((s) => setSplit(s, side, ratio));
  },
  setFocused(id: string | null): void {
    const s = frameState.get();
    if (s.focused === id && (id === null || s.lastActive === id)) return;
    frameState.set({ ...s, focused: id, lastActive: id ?? s.lastActive });
  },
};

// The window shown last since the window opened.
let shownLast: string | null = null;
frameState.subscribe(() => {
  const l = frameState.get().lastActive;
  if (l) shownLast = l;
});

function load(): void {
  const restored = restoredUiState.get();
  if (!restored || scope === null) return;
  if (!loadedOnce) {
    loadedOnce = true;
    const tw = restored.toolWindows;
    const obj = tw && typeof tw === "object" && !Array.isArray(tw) ? (tw as Record<string, Json>) : {};
    const l = obj.layouts;
    layouts = l && typeof l === "object" && !Array.isArray(l) ? { ...(l as Record<string, Json>) } : {};
    stripeLook.set(obj.appearance ?? undefined);
  }
  const before = frameState.get();
  const next = loadState(layouts[scope], frameDefs());
  frameState.set(next);
  frameReady.set(true);
  syncAreas(before, next);
  // Windows their areas show already take their slots.
  for (const w of registeredToolWindows())
    if (w.visibility?.shown() && !isVisible(frameState.get(), w.id)) toolWindowOps.show(w.id);
}

function windowActions(): Action[] {
  const defs = registeredToolWindows().filter(isFrameWindow);
  return [
    ...defs.map((w) => ({
      id: `toolwindow.${w.id}`,
      get title() {
        return w.title!();
      },
      run: () => toolWindowOps.activate(w.id),
    })),
    { id: "toolwindow.hideAll", title: text("toolwindow.action.hideAll"), run: () => toolWindowOps.hideAll() },
    { id: "toolwindow.jumpToLast", title: text("toolwindow.action.jumpToLast"), run: () => toolWindowOps.jumpToLast() },
    { id: "toolwindow.hideActive", title: text("toolwindow.action.hideActive"), run: () => toolWindowOps.hideActive() },
    { id: "toolwindow.maximize", title: text("toolwindow.action.maximize"), run: () => toolWindowOps.maximize() },
    {
      id: "layout.restoreDefault",
      title: text("toolwindow.action.restoreDefault"),
      run: () => toolWindowOps.restoreDefault(),
    },
    ...(
      [
        ["Left", "left"],
        ["Right", "right"],
        ["Up", "up"],
        ["Down", "down"],
      ] as const
    ).map(([name, dir]) => ({
      id: `toolwindow.resize${name}`,
      title: text(`toolwindow.action.stretch.${dir}`),
      run: () => toolWindowOps.stretch(dir),
    })),
  ];
}

const MANAGEMENT = [
  "toolwindow.hideAll",
  "toolwindow.jumpToLast",
  "toolwindow.hideActive",
  "toolwindow.maximize",
  "layout.restoreDefault",
  "toolwindow.resizeLeft",
  "toolwindow.resizeRight",
  "toolwindow.resizeUp",
  "toolwindow.resizeDown",
];

// The tool-window keys where the window's keymap layer leaves text to itself (a code editor): after
// the editor has had the key, the first enabled tool-window action whose chords include it runs.
function followToolWindowKeys(): () => void {
  const onKey = (e: KeyboardEvent) => {
    // The editor holds back the keymaps' keys from its own commands: those come here still.
    if ((e.defaultPrevented && !heldFromEditor(e)) || e.isComposing) return;
    const target = e.target instanceof Element ? e.target : null;
    // The editors' tooltips sit in a layer of the page outside the views.
    if (!target?.closest(".cm-editor, .editor-tooltips")) return;
    const stroke = strokeOfEvent(e);
    if (!stroke) return;
    // The actions bound to this stroke, looked up by the stroke: each key in an editor comes here.
    const keymap = currentKeymap.get();
    const bound = [keymap.chords.get(stroke), keymap.shared.get(stroke)].filter((a) => a !== undefined);
    if (bound.length === 0) return;
    const ids = [
      ...registeredToolWindows()
        .filter(isFrameWindow)
        .map((w) => `toolwindow.${w.id}`),
      ...MANAGEMENT,
      "terminal.new",
    ];
    const id = ids.find((a) => bound.includes(a));
    if (id && invokeAction(id, { via: "keymap" }).ran) e.preventDefault();
  };
  return listenForKeys(window, "keydown", onKey);
}

// Escape that nothing in a tool window took (a speed search ends first, a field or a list that
// answers it keeps it) gives the focus back to the editor it came from, where the next key belongs.
// A terminal's Escape is its program's, unless its settings send it to the editor.
function followEscapeToEditor(): () => void {
  let last: WeakRef<HTMLElement> | null = null;
  const inToolWindow = (el: Element) => el.closest("[data-tool-window-id]") !== null;
  const onFocus = (e: FocusEvent) => {
    const target = e.target instanceof HTMLElement ? e.target : null;
    if (target?.matches(".cm-editor .cm-content") && !inToolWindow(target)) last = new WeakRef(target);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "Escape" || e.defaultPrevented || e.isComposing) return;
    if (e.ctrlKey || e.altKey || e.metaKey || e.shiftKey) return;
    const target = e.target instanceof Element ? e.target : null;
    if (!target || !inToolWindow(target) || target.closest(".cm-editor, .xterm")) return;
    const editor = last?.deref();
    const to = editor?.isConnected ? editor : document.querySelector<HTMLElement>(".editor-group .cm-content");
    if (!to) return;
    e.preventDefault();
    to.focus();
  };
  window.addEventListener("focusin", onFocus, true);
  const offKey = listenForKeys(window, "keydown", onKey);
  return () => {
    window.removeEventListener("focusin", onFocus, true);
    offKey();
  };
}

// For the life of the frame: the scope's layout, the areas' visibility, the actions and their keys.
export function startFrameLayout(): () => void {
  let unregisterActions = registerAction(windowActions());
  const offKeys = followToolWindowKeys();
  const offEscape = followEscapeToEditor();
  const offs: (() => void)[] = [];
  const follow = () => {
    offs.splice(0).forEach((off) => off());
    for (const w of registeredToolWindows()) {
      const v = w.visibility;
      if (!v) continue;
      offs.push(
        v.subscribe(() => {
          if (!frameReady.get() || syncing) return;
          const now = isVisible(frameState.get(), w.id);
          if (v.shown() && !now) toolWindowOps.show(w.id);
          else if (!v.shown() && now) toolWindowOps.hide(w.id);
        }),
      );
    }
  };
  follow();
  const offRegistry = onToolWindowsChanged(() => {
    unregisterActions();
    unregisterActions = registerAction(windowActions());
    follow();
    if (frameReady.get()) apply((s) => settle(s, frameDefs()));
  });
  const offRestored = restoredUiState.subscribe(load);
  setToolWindowOperations(toolWindowOps);
  load();
  actionsChanged();
  return () => {
    offKeys();
    offEscape();
    setToolWindowOperations(null);
    offRestored();
    offRegistry();
    offs.forEach((off) => off());
    unregisterActions();
    frameReady.set(false);
    loadedOnce = false;
    scope = null;
  };
}

// The shown project changed: its own layout is loaded.
export function setFrameScope(next: string | null): void {
  const key = next ?? "";
  if (scope === key) return;
  scope = key;
  toolWindowScope.set(key);
  frameReady.set(false);
  load();
}
