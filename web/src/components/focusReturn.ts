// Where the focus goes back to when a dialog or a pop-up closes: the element that had it as the
// layer opened. Taken as the layer renders, before a field of its own takes the focus; when that
// element went with a layer that has closed meanwhile (a menu whose item opened a dialog), that
// layer's own element. An action that put the focus somewhere else keeps it there.
import { listenForKeys } from "./keyListeners";
import { useLayoutEffect, useRef, type RefObject } from "react";

export interface FocusLayer {
  before: HTMLElement | null;
  owner: FocusLayer | null;
  root: () => Element | null;
}

const open: FocusLayer[] = [];
// The elements that had the focus last, the latest last: a layer that opens once the focus has
// dropped to the body (its opener closed first) gives the focus back to the latest still there.
// Held weakly: an element that went with its view (a hidden thread's editor) must not keep that
// view, DOM and all, alive; one collected went, as one disconnected.
const HISTORY = 8;
const history: WeakRef<HTMLElement>[] = [];

function latestFocused(): HTMLElement | null {
  for (let i = history.length - 1; i >= 0; i--) {
    const el = history[i].deref();
    if (el && focusable(el)) return el;
  }
  return null;
}

// A pop-up that went away with the focus in it, without giving it back, leaves it on the body: the
// next key goes to the element that had it before, instead of nowhere. A click on the page's
// background leaves the element focused before it in place, and so the body keeps that key.
// Only the element focused right before the one that went: an older one may be far from where
// the user works.
function onKeyDown(e: KeyboardEvent): void {
  if (document.activeElement !== document.body && document.activeElement !== null) return;
  if (history.length < 2) return;
  const last = history[history.length - 1].deref();
  const back = history[history.length - 2].deref();
  if (last?.isConnected || e.isComposing || !back || !focusable(back)) return;
  giveFocus(back);
}

function track(): void {
  if (typeof document === "undefined") return;
  document.addEventListener(
    "focusin",
    (e) => {
      if (!(e.target instanceof HTMLElement)) return;
      const target = e.target;
      const at = history.findIndex((r) => r.deref() === target);
      if (at >= 0) history.splice(at, 1);
      history.push(new WeakRef(target));
      if (history.length > HISTORY) history.shift();
    },
    true,
  );
  listenForKeys(window, "keydown", onKeyDown, true);
  document.addEventListener("pointerdown", () => (pointerDown = true), true);
  const up = () => {
    pointerDown = false;
    window.removeEventListener("mousedown", keepFocusOnBackground, true);
  };
  document.addEventListener("pointerup", up, true);
  document.addEventListener("pointercancel", up, true);
}

// A pop-up closed by a press outside it gives the focus back; the same press on the page's
// background would then drop it to the body, so there it keeps it.
let pointerDown = false;
const TAKES_FOCUS =
  'a[href], button, input, select, textarea, [tabindex], [contenteditable=""], [contenteditable="true"], iframe, summary';

function keepFocusOnBackground(e: MouseEvent): void {
  const target = e.target instanceof Element ? e.target : null;
  if (target && !target.closest(TAKES_FOCUS)) e.preventDefault();
}
track();

// How an element takes the focus back where a plain focus() would lose its own state (a code
// editor's caret, which the browser would put at its start): the areas drawing such elements say.
type Focuser = (el: HTMLElement) => boolean;
const focusers: Focuser[] = [];

export function registerFocuser(focuser: Focuser): () => void {
  focusers.push(focuser);
  return () => {
    const at = focusers.indexOf(focuser);
    if (at >= 0) focusers.splice(at, 1);
  };
}

function giveFocus(el: HTMLElement): void {
  if (!focusers.some((f) => f(el))) el.focus({ preventScroll: true });
}

let pending: HTMLElement | null = null;

// The element the next layer opened by the same action gives the focus back to (a menu bar's
// button, whose menu item opened it).
export function returnFocusToOnNextLayer(el: HTMLElement | null): void {
  pending = el;
  setTimeout(() => {
    if (pending === el) pending = null;
  }, 0);
}

export function openFocusLayer(root: () => Element | null): FocusLayer {
  const active = document.activeElement;
  let before: HTMLElement | null = pending;
  pending = null;
  if (!before && active instanceof HTMLElement && active !== document.body) before = active;
  if (!before) before = latestFocused();
  const owner = [...open].reverse().find((l) => before && l.root()?.contains(before)) ?? null;
  const layer: FocusLayer = { before, owner, root };
  open.push(layer);
  return layer;
}

function focusable(el: HTMLElement): boolean {
  return el.isConnected && !el.closest("[inert]") && !el.hidden && el.getClientRects().length > 0;
}

// Called as the layer goes: its element gets the focus back unless the focus is already somewhere
// that stays.
export function closeFocusLayer(layer: FocusLayer): void {
  const at = open.indexOf(layer);
  if (at >= 0) open.splice(at, 1);
  const root = layer.root();
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== document.body && active.isConnected && !root?.contains(active))
    return;
  let target = layer.before;
  let owner = layer.owner;
  while (target && !focusable(target) && owner) {
    target = owner.before;
    owner = owner.owner;
  }
  if (target && focusable(target)) {
    giveFocus(target);
    if (pointerDown) window.addEventListener("mousedown", keepFocusOnBackground, true);
  }
}

// A pop-up of its own (not a Dialog or ContextMenu) on the same rule, while `open`: `root` is the
// pop-up's element.
export function useFocusLayer(root: RefObject<Element | null>, open = true): void {
  const layer = useRef<FocusLayer | null>(null);
  // Taken as it renders open, before a field of its own with autoFocus takes the focus.
  if (open && !layer.current) layer.current = openFocusLayer(() => root.current);
  useLayoutEffect(() => {
    if (!open) return;
    return () => {
      const closing = layer.current;
      layer.current = null;
      if (closing) closeFocusLayer(closing);
    };
  }, [open]);
}
