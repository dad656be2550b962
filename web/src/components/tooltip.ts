// One page-wide tooltip for every element with a data-tooltip text.
import { listenForKeys } from "./keyListeners";
import { chordText } from "./chord";

const SHOW_DELAY_MS = 600;
const WARM_WINDOW_MS = 400;
const TOOLTIP_GAP = 6;

interface Placement {
  left: number;
  top: number;
}

// Below the element at 6 px, flipped above when it does not fit, shifted to stay 6 px inside.
/** @testOnly */
export function placeTooltip(
  anchor: { left: number; top: number; bottom: number; width: number },
  tip: { width: number; height: number },
  windowWidth: number,
  windowHeight: number,
): Placement {
  let top = anchor.bottom + TOOLTIP_GAP;
  if (top + tip.height > windowHeight - TOOLTIP_GAP) top = anchor.top - TOOLTIP_GAP - tip.height;
  top = Math.max(TOOLTIP_GAP, Math.min(top, windowHeight - TOOLTIP_GAP - tip.height));
  let left = anchor.left + anchor.width / 2 - tip.width / 2;
  left = Math.max(TOOLTIP_GAP, Math.min(left, windowWidth - TOOLTIP_GAP - tip.width));
  return { left, top };
}

function tooltipTarget(node: EventTarget | null): HTMLElement | null {
  if (!(node instanceof Element)) return null;
  return node.closest<HTMLElement>("[data-tooltip]");
}

/** @testOnly */
export interface TooltipController {
  dispose: () => void;
  element: HTMLElement;
}

// Installs the page's tooltip on a document; returns the controller (one per page).
export function installTooltips(doc: Document = document, platform: "mac" | "other" = "other"): TooltipController {
  const win = doc.defaultView!;
  const tip = doc.createElement("div");
  tip.className = "tk-tooltip";
  tip.setAttribute("role", "tooltip");
  tip.id = "tk-tooltip";
  tip.hidden = true;
  tip.style.position = "fixed";
  doc.body.appendChild(tip);

  let owner: HTMLElement | null = null;
  let pending: ReturnType<typeof setTimeout> | null = null;
  let lastHiddenAt = -Infinity;
  let focusSuppressed = false;

  const cancel = () => {
    if (pending !== null) clearTimeout(pending);
    pending = null;
  };

  const showNow = (el: HTMLElement) => {
    cancel();
    const label = el.dataset.tooltip ?? "";
    if (!label || !el.isConnected) return;
    owner = el;
    tip.textContent = label;
    // A kind of its own lets an area size the tip (the inline blame's commit message).
    tip.dataset.kind = el.dataset.tooltipKind ?? "";
    const shortcut = el.dataset.tooltipShortcut;
    if (shortcut) {
      const kbd = doc.createElement("kbd");
      kbd.className = "tk-tooltip-shortcut";
      kbd.textContent = chordText(shortcut, platform);
      tip.append(" ", kbd);
    }
    tip.hidden = false;
    el.setAttribute("aria-describedby", tip.id);
    const a = el.getBoundingClientRect();
    const t = tip.getBoundingClientRect();
    const { left, top } = placeTooltip(a, t, win.innerWidth, win.innerHeight);
    tip.style.left = `${left}px`;
    tip.style.top = `${top}px`;
  };

  const hide = (): boolean => {
    cancel();
    if (!owner) return false;
    owner.removeAttribute("aria-describedby");
    owner = null;
    tip.hidden = true;
    lastHiddenAt = Date.now();
    return true;
  };

  const want = (el: HTMLElement) => {
    if (owner === el) return;
    // Warm: another tooltip is showing, or one closed a moment ago.
    if (owner || Date.now() - lastHiddenAt < WARM_WINDOW_MS) {
      if (owner) hide();
      showNow(el);
      return;
    }
    cancel();
    pending = setTimeout(() => showNow(el), SHOW_DELAY_MS);
  };

  const onOver = (e: Event) => {
    const el = tooltipTarget(e.target);
    if (el) want(el);
  };
  const onOut = (e: Event) => {
    const from = tooltipTarget(e.target);
    const to = (e as MouseEvent).relatedTarget as Node | null;
    if (!from || (to && from.contains(to))) return;
    if (from === owner) hide();
    else cancel();
  };
  const onFocusIn = (e: Event) => {
    if (focusSuppressed) return;
    const el = tooltipTarget(e.target);
    if (el) want(el);
  };
  const onFocusOut = (e: Event) => {
    const el = tooltipTarget(e.target);
    if (el && el === owner) hide();
    else cancel();
  };
  const onPointerDown = () => {
    hide();
    focusSuppressed = true;
  };
  const onKeyDown = (e: KeyboardEvent) => {
    focusSuppressed = false;
    const closed = hide();
    if (closed && e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
    }
  };
  const onScroll = () => hide();
  const onBlur = () => hide();

  doc.addEventListener("mouseover", onOver, true);
  doc.addEventListener("mouseout", onOut, true);
  doc.addEventListener("focusin", onFocusIn, true);
  doc.addEventListener("focusout", onFocusOut, true);
  doc.addEventListener("pointerdown", onPointerDown, true);
  const offKey = listenForKeys(doc, "keydown", onKeyDown, true);
  doc.addEventListener("scroll", onScroll, true);
  win.addEventListener("blur", onBlur);

  return {
    element: tip,
    dispose: () => {
      hide();
      doc.removeEventListener("mouseover", onOver, true);
      doc.removeEventListener("mouseout", onOut, true);
      doc.removeEventListener("focusin", onFocusIn, true);
      doc.removeEventListener("focusout", onFocusOut, true);
      doc.removeEventListener("pointerdown", onPointerDown, true);
      offKey();
      doc.removeEventListener("scroll", onScroll, true);
      win.removeEventListener("blur", onBlur);
      tip.remove();
    },
  };
}
