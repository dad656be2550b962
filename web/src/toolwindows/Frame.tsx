// The frame around the editor: the stripes at the window's edges, the three sides with their main
// and split slots, the resizers between them, and each window's header.
import { useCallback, useEffect, useRef, useState, type MutableRefObject, type ReactNode } from "react";
import { cx, Icon, IconButton } from "../components";
import { openPopup } from "../floor/dialogs";
import { menuItem, SEPARATOR, submenu, type MenuItem } from "../floor/menus";
import { useFrameWindows, type ToolWindow } from "../floor/toolWindows";
import { text, useCurrentLanguage } from "../i18n";
import { shownChord } from "../keymap/api";
import { changeGlobalSetting, globalSetting, globalSettings } from "../settings/store";
import { Store, useStore } from "../state";
import {
  badgeText,
  hasStripeButton,
  MAXIMIZED_SHARE,
  MIN_SIZES,
  SLOTS,
  slotFor,
  stripeDragged,
  stripeKeyed,
  stripeOf,
  type FrameState,
  type Side,
  type Slot,
} from "./layout";
import {
  dropStripeNames,
  frameDefs,
  frameReady,
  frameState,
  frameWindow,
  setStripeLook,
  stripeLook,
  toolWindowOps,
} from "./store";
import "./toolwindows.css";

// The window beside which the threads rail goes into the left side.
const PROJECT_WINDOW = "project";

const MOVE_TARGETS: [Slot, string][] = [
  ["left", "toolwindow.move.leftTop"],
  ["left-split", "toolwindow.move.leftBottom"],
  ["bottom", "toolwindow.move.bottomLeft"],
  ["bottom-split", "toolwindow.move.bottomRight"],
  ["right-split", "toolwindow.move.rightBottom"],
  ["right", "toolwindow.move.rightTop"],
];

// The registered window itself, not frameDefs(): a stripe asks this of each window at each draw, and
// frameDefs() makes every window's definition and title anew.
function slotNow(s: FrameState, id: string): Slot | null {
  const def = frameWindow(id);
  if (!def) return null;
  const p = s.placements[id];
  const side = p?.anchor ?? def.anchor;
  const split = p?.split !== undefined ? p.split : side === def.anchor && def.secondary === true;
  return slotFor(side, split);
}

function moveToMenu(id: string): MenuItem {
  const current = slotNow(frameState.get(), id);
  return submenu("toolwindow.moveTo", text("toolwindow.menu.moveTo"), [
    ...MOVE_TARGETS.map(([slot, key]) =>
      menuItem(`toolwindow.move.${slot}`, text(key), () => toolWindowOps.moveTo(id, slot), {
        ...(slot === current ? { checked: true, disabled: true } : {}),
      }),
    ),
    SEPARATOR,
    menuItem("toolwindow.restoreDefault", text("toolwindow.menu.restoreDefault"), () => toolWindowOps.restoreDefault()),
  ]);
}

// A stripe button being dragged: the ghost follows the pointer; the drop finds its slot under it.
interface StripeDrag {
  id: string;
  x: number;
  y: number;
}
const stripeDrag = new Store<StripeDrag | null>(null);
// The click that ends a drag comes in the same task as its pointerup.
let endingDrag = false;
function dragEnded(): void {
  endingDrag = true;
  setTimeout(() => (endingDrag = false), 0);
}

// Where a drop at (x, y) goes: on a stripe, below the spacer's middle the bottom slot, below the
// separator's middle the split slot, else the main one; before the first button whose middle is
// below the pointer.
function dropTarget(x: number, y: number): { slot: Slot; before: string | null } | null {
  const stripe = document.elementFromPoint(x, y)?.closest<HTMLElement>(".tw-stripe");
  if (!stripe) return null;
  const side = stripe.dataset.side as "left" | "right";
  const middle = (el: Element | null) => {
    if (!el) return Infinity;
    const r = el.getBoundingClientRect();
    return r.top + r.height / 2;
  };
  const slot: Slot =
    y > middle(stripe.querySelector(".tw-stripe-spacer"))
      ? side === "left"
        ? "bottom"
        : "bottom-split"
      : y > middle(stripe.querySelector(".tw-stripe-gap"))
        ? slotFor(side, true)
        : side;
  const buttons = [...stripe.querySelectorAll<HTMLElement>(`[data-tool-window-button][data-slot="${slot}"]`)];
  const before = buttons.find((b) => middle(b) > y)?.dataset.toolWindowButton ?? null;
  return { slot, before };
}

function useButtonDrag(id: string) {
  return (e: React.PointerEvent) => {
    if (e.button !== 0) return;
    const startX = e.clientX;
    const startY = e.clientY;
    let moved = false;
    const move = (m: PointerEvent) => {
      if (!moved && Math.hypot(m.clientX - startX, m.clientY - startY) < 4) return;
      moved = true;
      stripeDrag.set({ id, x: m.clientX, y: m.clientY });
    };
    const stop = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("keydown", key, true);
      stripeDrag.set(null);
    };
    const up = (u: PointerEvent) => {
      stop();
      if (!moved) return;
      dragEnded();
      const target = dropTarget(u.clientX, u.clientY);
      if (target && target.before !== id) toolWindowOps.moveTo(id, target.slot, target.before);
    };
    const key = (k: KeyboardEvent) => {
      if (k.key !== "Escape") return;
      k.preventDefault();
      k.stopPropagation();
      if (moved) dragEnded();
      stop();
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("keydown", key, true);
  };
}

function DragGhost({ windows }: { windows: ToolWindow[] }) {
  const drag = useStore(stripeDrag);
  const w = drag ? windows.find((x) => x.id === drag.id) : undefined;
  if (!drag || !w) return null;
  return (
    <div className="tw-drag-ghost" style={{ left: drag.x - 14, top: drag.y - 14 }} aria-hidden="true">
      <Icon name={w.icon ?? "more"} />
    </div>
  );
}

function useAppearance() {
  const settings = useStore(globalSettings);
  const flag = (key: string, fallback: boolean) => {
    const v = globalSetting(settings, key);
    return typeof v === "boolean" ? v : fallback;
  };
  return {
    bars: flag("appearance.showToolWindowBars", true),
    names: flag("appearance.showToolWindowNames", false),
    badges: flag("appearance.showToolWindowBadges", true),
    widescreen: flag("appearance.widescreenToolWindows", false),
  };
}

function Badge({ w }: { w: ToolWindow }) {
  const value = w.useBadge?.();
  const tone = w.useBadgeTone?.();
  const shown = badgeText(value, text("toolwindow.badgeOverflow"));
  if (shown === null) return null;
  return (
    <span className={cx("tw-badge", tone && `is-${tone}`)} data-testid={`tw-badge-${w.id}`}>
      {shown}
    </span>
  );
}

function StripeButton({
  w,
  slot,
  state,
  names,
  badges,
}: {
  w: ToolWindow;
  slot: Slot;
  state: FrameState;
  names: boolean;
  badges: boolean;
}) {
  const startDrag = useButtonDrag(w.id);
  const title = w.title!();
  const chord = shownChord(`toolwindow.${w.id}`);
  const pressed = SLOTS.some((s) => state.visible[s] === w.id);
  const onContextMenu = (e: React.MouseEvent) => {
    e.preventDefault();
    openPopup({
      x: e.clientX,
      y: e.clientY,
      items: [
        menuItem("toolwindow.hide", text("toolwindow.menu.hide"), () => toolWindowOps.removeStripeButton(w.id)),
        moveToMenu(w.id),
        menuItem(
          "toolwindow.showNames",
          text("toolwindow.menu.showNames"),
          () => {
            void changeGlobalSetting("appearance.showToolWindowNames", !names);
            dropStripeNames();
          },
          { checked: names },
        ),
      ],
    });
  };
  return (
    <button
      type="button"
      className={cx("tw-stripe-button", pressed && "is-pressed")}
      aria-pressed={pressed}
      aria-label={title}
      data-tooltip={chord ? text("toolwindow.tooltip", { name: title, shortcut: chord }) : title}
      data-tool-window-button={w.id}
      data-slot={slot}
      onPointerDown={startDrag}
      onClick={() => {
        // The click that ends a drag does not toggle.
        if (endingDrag) return;
        toolWindowOps.toggle(w.id);
      }}
      onContextMenu={onContextMenu}
    >
      <span className="tw-stripe-icon">
        <Icon name={w.icon ?? "more"} />
        {badges && <Badge w={w} />}
      </span>
      {names && <span className="tw-stripe-name">{title}</span>}
    </button>
  );
}

function useStripe(side: "left" | "right") {
  const { names: ideNames } = useAppearance();
  const own = stripeOf(useStore(stripeLook), side);
  return { ideNames, width: own.width, names: own.names ?? ideNames };
}

const NARROW = 36;
// The look of a stripe while its handle is dragged.
const stripeDragging = new Store<{ side: "left" | "right"; width: number; names: boolean } | null>(null);

// The handle beside a stripe: dragged or moved with the arrow keys, it widens the stripe and shows
// the names, or narrows it and hides them.
function StripeHandle({ side }: { side: "left" | "right" }) {
  const { ideNames, width, names } = useStripe(side);
  const drag = useStore(stripeDragging);
  const dragged = drag?.side === side ? drag : null;
  const outwardSign = side === "left" ? 1 : -1;
  const onPointerDown = (e: React.PointerEvent) => {
    e.preventDefault();
    const startX = e.clientX;
    const from = names ? width : 32;
    let last: { width: number; names: boolean } | null = null;
    const move = (m: PointerEvent) => {
      last = stripeDragged(from + outwardSign * (m.clientX - startX), width);
      stripeDragging.set({ side, width: last.names ? last.width : 32, names: last.names });
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      stripeDragging.set(null);
      if (last) setStripeLook(side, last.width, last.names, ideNames);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
    e.preventDefault();
    const outward = (e.key === "ArrowRight") === (side === "left");
    const next = stripeKeyed(outward, names, width);
    if (next) setStripeLook(side, next.width, next.names, ideNames);
  };
  return (
    <div
      className="tw-stripe-handle"
      role="separator"
      aria-orientation="vertical"
      aria-label={text(side === "left" ? "toolwindow.resizeBar" : "toolwindow.resizeBarRight")}
      aria-valuenow={dragged ? dragged.width : names ? width : NARROW}
      tabIndex={0}
      data-dragging={dragged ? "" : undefined}
      onPointerDown={onPointerDown}
      onKeyDown={onKeyDown}
    />
  );
}

function Stripe({ side, windows, state }: { side: "left" | "right"; windows: ToolWindow[]; state: FrameState }) {
  const { badges } = useAppearance();
  const look = useStripe(side);
  const drag = useStore(stripeDragging);
  const names = drag?.side === side ? drag.names : look.names;
  const width = drag?.side === side ? drag.width : look.width;
  const defs = frameDefs();
  const of = (slot: Slot) =>
    windows
      .filter((w) => slotNow(state, w.id) === slot)
      .filter((w) => {
        const d = defs.find((x) => x.id === w.id);
        return d ? hasStripeButton(state, d) : false;
      })
      .sort((a, b) => {
        const oa = state.placements[a.id]?.order ?? a.order ?? 100;
        const ob = state.placements[b.id]?.order ?? b.order ?? 100;
        return oa - ob || a.title!().localeCompare(b.title!());
      });
  const main = of(side);
  const split = of(slotFor(side, true));
  const bottom = of(side === "left" ? "bottom" : "bottom-split");
  const hidden =
    side === "left" ? windows.filter((w) => !defs.some((d) => d.id === w.id && hasStripeButton(state, d))) : [];
  const onKeyDown = (e: React.KeyboardEvent<HTMLElement>) => {
    const buttons = [...e.currentTarget.querySelectorAll<HTMLButtonElement>("button")];
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const to =
      e.key === "ArrowDown"
        ? at + 1
        : e.key === "ArrowUp"
          ? at - 1
          : e.key === "Home"
            ? 0
            : e.key === "End"
              ? buttons.length - 1
              : null;
    if (to === null || buttons.length === 0) return;
    e.preventDefault();
    buttons[Math.max(0, Math.min(buttons.length - 1, to))].focus();
  };
  const dragging = useStore(stripeDrag) !== null;
  const draw = (list: ToolWindow[], slot: Slot) =>
    list.map((w) => <StripeButton key={w.id} w={w} slot={slot} state={state} names={names} badges={badges} />);
  const more = (e: React.MouseEvent) =>
    openPopup({
      x: e.clientX,
      y: e.clientY,
      items: hidden.map((w) => menuItem(`toolwindow.more.${w.id}`, w.title!(), () => toolWindowOps.show(w.id, true))),
    });
  return (
    <nav
      className={cx("tw-stripe", `tw-stripe--${side}`, names && "has-names")}
      data-side={side}
      style={{ width: drag?.side === side ? width : names ? width : NARROW }}
      aria-label={text(side === "left" ? "toolwindow.bar" : "toolwindow.barRight")}
      onKeyDown={onKeyDown}
    >
      {draw(main, side)}
      {(split.length > 0 || dragging) && <span className="tw-stripe-gap" />}
      {draw(split, slotFor(side, true))}
      {hidden.length > 0 && (
        <button type="button" className="tw-stripe-button tw-more" aria-label={text("toolwindow.more")} onClick={more}>
          {text("toolwindow.moreMark")}
        </button>
      )}
      <span className="tw-stripe-spacer" />
      {draw(bottom, side === "left" ? "bottom" : "bottom-split")}
    </nav>
  );
}

function WindowHeader({ w, slot, state }: { w: ToolWindow; slot: Slot; state: FrameState }) {
  const title = w.title!();
  const side = slot.replace("-split", "") as Side;
  const maximized = state.maximized === side;
  const HeaderContent = w.headerContent;
  const HeaderActions = w.headerActions;
  const options = (e: React.MouseEvent) => {
    const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
    const own = w.headerMenu?.() ?? [];
    openPopup({
      x: r.left,
      y: r.bottom,
      anchor: e.currentTarget,
      items: [
        ...own,
        ...(own.length > 0 ? [SEPARATOR] : []),
        moveToMenu(w.id),
        menuItem(
          "toolwindow.maximize",
          text(maximized ? "toolwindow.menu.restoreSize" : "toolwindow.menu.maximize"),
          () => toolWindowOps.maximize(w.id),
        ),
        SEPARATOR,
        menuItem("toolwindow.hide", text("toolwindow.menu.hide"), () => toolWindowOps.hide(w.id)),
      ],
    });
  };
  const chord = shownChord("toolwindow.hideActive");
  return (
    <div
      className="tw-header"
      onDoubleClick={(e) => {
        if (e.target === e.currentTarget) toolWindowOps.maximize(w.id);
      }}
    >
      <span className="tw-title">{title}</span>
      {HeaderContent && <HeaderContent />}
      <span className="tw-header-spacer" onDoubleClick={() => toolWindowOps.maximize(w.id)} />
      {HeaderActions && <HeaderActions />}
      <IconButton icon="more" size="sm" label={text("toolwindow.options")} onClick={options} />
      <IconButton
        icon="hide"
        size="sm"
        label={chord ? `${text("toolwindow.menu.hide")} (${chord})` : text("toolwindow.menu.hide")}
        onClick={() => toolWindowOps.hide(w.id)}
      />
    </div>
  );
}

function WindowBody({ w, slot, state }: { w: ToolWindow; slot: Slot; state: FrameState }) {
  const View = w.View;
  const shown = state.visible[slot] === w.id;
  if (w.ownHeader)
    return (
      <div className="tw-window tw-window--own" data-tool-window-id={w.id} hidden={!shown}>
        <View />
      </div>
    );
  return (
    <section className="tw-window" aria-label={w.title!()} data-tool-window-id={w.id} hidden={!shown}>
      <WindowHeader w={w} slot={slot} state={state} />
      <div className="tw-body">
        <View />
      </div>
    </section>
  );
}

function Island({ slot, windows, state }: { slot: Slot; windows: ToolWindow[]; state: FrameState }) {
  const here = windows.filter((w) => state.mounted.includes(w.id) && slotNow(state, w.id) === slot);
  return (
    <div className="tw-island" data-slot={slot}>
      {here.map((w) => (
        <WindowBody key={w.id} w={w} slot={slot} state={state} />
      ))}
    </div>
  );
}

// A drag or an arrow key on a handle: `along` is the pointer's move along the handle's axis.
function useDrag(onMove: (delta: number) => void, onEnd?: () => void, horizontal = true) {
  return (e: React.PointerEvent) => {
    e.preventDefault();
    const start = horizontal ? e.clientX : e.clientY;
    const move = (m: PointerEvent) => onMove((horizontal ? m.clientX : m.clientY) - start);
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      onEnd?.();
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
}

function SideResizer({ side, state, host }: { side: Side; state: FrameState; host: React.RefObject<HTMLDivElement> }) {
  const horizontal = side !== "bottom";
  const from = useRef(state.sizes[side]);
  const limit = () => {
    const el = host.current;
    const total = el ? (horizontal ? el.clientWidth : el.clientHeight) : 1200;
    return Math.max(MIN_SIZES[side], total - (horizontal ? 200 : 60));
  };
  const resize = (px: number) => {
    if (px < MIN_SIZES[side] / 2) {
      for (const slot of [side, `${side}-split`] as Slot[]) {
        const id = frameState.get().visible[slot];
        if (id) toolWindowOps.hide(id);
      }
      return;
    }
    toolWindowOps.setSize(side, Math.min(limit(), Math.max(MIN_SIZES[side], px)));
  };
  const sign = side === "right" || side === "bottom" ? -1 : 1;
  const down = useDrag((d) => resize(from.current + sign * d), undefined, horizontal);
  return (
    <div
      className={cx("tw-resizer", horizontal ? "is-vertical" : "is-horizontal")}
      role="separator"
      aria-orientation={horizontal ? "vertical" : "horizontal"}
      aria-label={text("toolwindow.resizeSide", { side: text(`toolwindow.side.${side}`) })}
      aria-valuenow={state.sizes[side]}
      tabIndex={0}
      onPointerDown={(e) => {
        from.current = frameState.get().sizes[side];
        down(e);
      }}
      onKeyDown={(e) => {
        const keys = horizontal ? ["ArrowLeft", "ArrowRight"] : ["ArrowUp", "ArrowDown"];
        if (!keys.includes(e.key)) return;
        e.preventDefault();
        const outward = side === "left" ? "ArrowRight" : side === "right" ? "ArrowLeft" : "ArrowUp";
        resize(frameState.get().sizes[side] + (e.key === outward ? 10 : -10));
      }}
    />
  );
}

// The threads rail as the left side draws it in its split island; collapsed, it keeps only its bar.
interface SplitRail {
  node: ReactNode;
  collapsed: boolean;
}

function SideView({
  side,
  windows,
  state,
  rail,
}: {
  side: Side;
  windows: ToolWindow[];
  state: FrameState;
  rail?: SplitRail | null;
}) {
  const main = side as Slot;
  const split = `${side}-split` as Slot;
  const shownReg = (slot: Slot) => {
    const id = state.visible[slot];
    return !!id && windows.some((w) => w.id === id);
  };
  const both = shownReg(main) && (rail ? !rail.collapsed : shownReg(split));
  const box = useRef<HTMLDivElement>(null);
  const [ratio, setRatio] = useState<number | null>(null);
  const stacked = side !== "bottom";
  const share = ratio ?? state.splits[side];
  const total = () => (box.current ? (stacked ? box.current.clientHeight : box.current.clientWidth) : 400);
  const clampShare = (r: number) => {
    const t = total();
    const min = Math.min(stacked ? 60 : 120, t / 2) / Math.max(1, t);
    return Math.min(0.9, Math.max(0.1, Math.min(1 - min, Math.max(min, r))));
  };
  const from = useRef(share);
  const latest = useRef(share);
  const down = useDrag(
    (d) => {
      const r = clampShare(from.current + d / Math.max(1, total()));
      latest.current = r;
      setRatio(r);
    },
    () => {
      toolWindowOps.setSplit(side, latest.current);
      setRatio(null);
    },
    !stacked,
  );
  return (
    <div className={cx("tw-side", `tw-side--${side}`, stacked ? "is-stacked" : "is-row")} ref={box}>
      <div className="tw-slot" hidden={!shownReg(main)} style={both ? { flex: `${share} 1 0` } : undefined}>
        <Island slot={main} windows={windows} state={state} />
      </div>
      {both && (
        <div
          className={cx("tw-split-handle", stacked ? "is-horizontal" : "is-vertical")}
          role="separator"
          aria-orientation={stacked ? "horizontal" : "vertical"}
          aria-label={text("toolwindow.resizeSplit")}
          tabIndex={0}
          onPointerDown={(e) => {
            from.current = share;
            latest.current = share;
            down(e);
          }}
          onKeyDown={(e) => {
            const keys = stacked ? ["ArrowUp", "ArrowDown"] : ["ArrowLeft", "ArrowRight"];
            if (!keys.includes(e.key)) return;
            e.preventDefault();
            const d = e.key === "ArrowDown" || e.key === "ArrowRight" ? 10 : -10;
            toolWindowOps.setSplit(side, clampShare(state.splits[side] + d / Math.max(1, total())));
          }}
        />
      )}
      {rail ? (
        <div
          className={cx("tw-slot", "tw-slot--rail", rail.collapsed && "is-collapsed")}
          style={both ? { flex: `${1 - share} 1 0` } : undefined}
        >
          <div className="tw-island tw-island--rail" data-slot={split}>
            {rail.node}
          </div>
        </div>
      ) : (
        <div className="tw-slot" hidden={!shownReg(split)} style={both ? { flex: `${1 - share} 1 0` } : undefined}>
          <Island slot={split} windows={windows} state={state} />
        </div>
      )}
    </div>
  );
}

// The input a window's body offers the focus to: the one marked for it, else its first field.
function focusTarget(body: HTMLElement): HTMLElement | null {
  const auto = body.querySelector<HTMLElement>("[data-autofocus]");
  if (auto) return auto;
  return (
    [...body.querySelectorAll<HTMLElement>("input, textarea, select, [tabindex]:not([tabindex='-1'])")].find(
      (el) => !el.closest("button, a") && !el.hasAttribute("disabled"),
    ) ?? null
  );
}

// Focuses what a focus request names once its body is drawn. A body whose view is still coming (its
// script fetched on first showing) holds the focus itself meanwhile, so no key typed goes where the
// focus was, and gives it to its input once the view is in, unless the user went elsewhere.
function useFocusRequests(root: React.RefObject<HTMLDivElement>, state: FrameState) {
  // A request is new by its number: the same one in a new state object is not asked again.
  const id = state.focusRequest?.id;
  const seq = state.focusRequest?.seq;
  useEffect(() => {
    if (id === undefined) return;
    let watch: MutationObserver | null = null;
    const holdIn = (body: HTMLElement) => {
      if (!body.hasAttribute("tabindex")) body.tabIndex = -1;
      body.focus();
    };
    const take = (body: HTMLElement): boolean => {
      // Under its own header, or the whole of a window that draws its header itself.
      if ((body.querySelector(":scope > .tw-body") ?? body).childElementCount === 0) return false;
      const target = focusTarget(body);
      if (target) target.focus();
      else holdIn(body);
      return true;
    };
    const frame = requestAnimationFrame(() => {
      const body = root.current?.querySelector<HTMLElement>(`[data-tool-window-id="${CSS.escape(id)}"]`);
      if (!body || take(body)) return;
      holdIn(body);
      watch = new MutationObserver(() => {
        if (document.activeElement !== body) watch?.disconnect();
        else if (take(body)) watch?.disconnect();
      });
      watch.observe(body, { childList: true, subtree: true });
    });
    return () => {
      cancelAnimationFrame(frame);
      watch?.disconnect();
    };
  }, [root, id, seq]);
}

// The threads rail (`rail`, drawn for where it goes) takes the left side's split island while the
// Project window is in `left`, that island is free and the side is not maximized; otherwise it is
// a column of its own beside the left stripe.
export function ToolWindowFrame({
  rail,
  railCollapsed = false,
  centerClass,
  rootRef,
  children,
}: {
  rail?: (inSplit: boolean) => ReactNode;
  railCollapsed?: boolean;
  // The center's own classes, for content that would otherwise wrap itself in one more box.
  centerClass?: string;
  // The frame's own box, for a caller that would otherwise wrap it in one more box to measure it.
  rootRef?: MutableRefObject<HTMLDivElement | null>;
  children: ReactNode;
}) {
  useCurrentLanguage();
  const windows = useFrameWindows();
  const state = useStore(frameState);
  const ready = useStore(frameReady);
  const { bars, widescreen } = useAppearance();
  const root = useRef<HTMLDivElement | null>(null);
  const setRoot = useCallback(
    (el: HTMLDivElement | null) => {
      root.current = el;
      if (rootRef) rootRef.current = el;
    },
    [rootRef],
  );
  const grid = useRef<HTMLDivElement>(null);
  useFocusRequests(root, state);
  const used = (side: Side) =>
    ready &&
    [side, `${side}-split`].some((s) => {
      const id = state.visible[s as Slot];
      return !!id && windows.some((w) => w.id === id);
    });
  const size = (side: Side) =>
    !used(side) ? "0px" : state.maximized === side ? `${MAXIMIZED_SHARE[side]}%` : `${state.sizes[side]}px`;
  const gap = (side: Side) => (used(side) ? "var(--tw-island-gap)" : "0px");
  const style = {
    "--tw-left": size("left"),
    "--tw-right": size("right"),
    "--tw-bottom": size("bottom"),
    // The islands' shared gap beside a side that is used.
    "--gap-left": gap("left"),
    "--gap-right": gap("right"),
    "--gap-bottom": gap("bottom"),
  } as React.CSSProperties;
  const dragging = useStore(stripeDrag) !== null;
  // Only for a window of the right stripe that has a button there (a shown one always has).
  const stripeDefs = frameDefs();
  const rightStripe =
    bars &&
    (dragging ||
      windows.some((w) => {
        const slot = slotNow(state, w.id);
        const def = stripeDefs.find((d) => d.id === w.id);
        return (
          slot !== null &&
          (slot.startsWith("right") || slot === "bottom-split") &&
          def !== undefined &&
          hasStripeButton(state, def)
        );
      }));
  const onFocus = (e: React.FocusEvent) => {
    const id = (e.target as Element).closest?.("[data-tool-window-id]")?.getAttribute("data-tool-window-id") ?? null;
    toolWindowOps.setFocused(id);
  };
  const side = (s: Side) =>
    used(s) ? (
      <div className={cx("tw-area", `tw-area--${s}`)} style={{ [s === "bottom" ? "height" : "width"]: size(s) }}>
        <SideView
          side={s}
          windows={windows}
          state={state}
          rail={s === "left" && railInSplit ? { node: rail!(true), collapsed: railCollapsed } : null}
        />
      </div>
    ) : null;
  const resizer = (s: Side) => (used(s) ? <SideResizer side={s} state={state} host={grid} /> : null);
  const splitFree = (() => {
    const id = state.visible["left-split"];
    return !id || !windows.some((w) => w.id === id);
  })();
  const railInSplit =
    rail !== undefined &&
    used("left") &&
    state.visible.left === PROJECT_WINDOW &&
    windows.some((w) => w.id === PROJECT_WINDOW) &&
    splitFree &&
    state.maximized !== "left";
  const center = <div className={cx("tw-center", centerClass)}>{children}</div>;
  return (
    <div className="tw-frame" ref={setRoot} style={style} onFocus={onFocus}>
      {bars && <Stripe side="left" windows={windows} state={state} />}
      {bars && <StripeHandle side="left" />}
      {rail && !railInSplit && rail(false)}
      {/* The grid is its outer row or column itself: every box between the window and an editor is
          one more ancestor its view reads at each measure. */}
      {widescreen ? (
        <div className="tw-grid tw-row is-widescreen" ref={grid}>
          {side("left")}
          {resizer("left")}
          <div className="tw-column">
            {center}
            {resizer("bottom")}
            {side("bottom")}
          </div>
          {resizer("right")}
          {side("right")}
        </div>
      ) : (
        <div className="tw-grid tw-column" ref={grid}>
          <div className="tw-row">
            {side("left")}
            {resizer("left")}
            {center}
            {resizer("right")}
            {side("right")}
          </div>
          {resizer("bottom")}
          {side("bottom")}
        </div>
      )}
      {rightStripe && <StripeHandle side="right" />}
      {rightStripe && <Stripe side="right" windows={windows} state={state} />}
      <DragGhost windows={windows} />
    </div>
  );
}
