import {
  createContext,
  useContext,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type MutableRefObject,
  type ReactNode,
} from "react";
import { createPortal } from "react-dom";
import { cx } from "./classes";
import { returnFocusToOnNextDialog } from "./dialog";
import { closeFocusLayer, openFocusLayer, type FocusLayer } from "./focusReturn";
import { Icon, type IconName } from "./icons";
import { portalLayer } from "./portalLayer";

export type MenuEntry =
  | { separator: true }
  | {
      separator?: false;
      label: string;
      action?: () => void;
      disabled?: boolean;
      // Why a disabled item cannot run, shown over it.
      reason?: string;
      checked?: boolean;
      icon?: IconName;
      shortcut?: string;
      danger?: boolean;
      submenu?: boolean;
      ariaLabel?: string;
      // Items of a submenu this item opens.
      items?: readonly MenuEntry[];
    };

const MENU_MARGIN = 8;

// Moves a box drawn at (x, y) so that it stays at least 8 px inside the window on every side.
export function keepInside(
  x: number,
  y: number,
  width: number,
  height: number,
  windowWidth: number,
  windowHeight: number,
  margin = MENU_MARGIN,
): { x: number; y: number } {
  const fit = (at: number, size: number, limit: number) => Math.max(margin, Math.min(at, limit - margin - size));
  return { x: fit(x, width, windowWidth), y: fit(y, height, windowHeight) };
}

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

// Where a submenu of `width` x `height` goes: beside the menu it comes from, its first item level
// with the item that opens it (`inset` is the distance from the submenu's top to its first item).
// It opens to the right, to the left when only that side has room, and in any case 8 px inside.
/** @testOnly */
export function placeSubmenu(
  item: Box,
  menu: Box,
  width: number,
  height: number,
  inset: number,
  windowWidth: number,
  windowHeight: number,
): { x: number; y: number } {
  const rightFits = menu.right + width <= windowWidth - MENU_MARGIN;
  const leftFits = menu.left - width >= MENU_MARGIN;
  const x = !rightFits && leftFits ? menu.left - width : menu.right;
  return keepInside(x, item.top - inset, width, height, windowWidth, windowHeight);
}

// A submenu opened by the pointer waits this long, so that a pointer on its way to an open
// submenu may cross other items without switching it.
/** @testOnly */
export const SUBMENU_HOVER_MS = 200;

function enabledIndexes(items: readonly MenuEntry[]): number[] {
  return items.flatMap((item, i) => (!item.separator && !item.disabled ? [i] : []));
}

// Submenus are drawn at the end of the page, outside any panel that would clip them; the menu
// they belong to counts a press or a scroll in one of them as its own.
const SubmenuLayers = createContext<Set<Element> | null>(null);

function useSubmenuLayers(): Set<Element> {
  return useRef(new Set<Element>()).current;
}

function inMenu(target: EventTarget | null, root: Element | null, layers: Set<Element>): boolean {
  if (!(target instanceof Node)) return false;
  if (root?.contains(target)) return true;
  for (const layer of layers) if (layer.contains(target)) return true;
  return false;
}

interface SubmenuProps {
  // The items of the menu it comes from, and which of them opens it.
  anchors: MutableRefObject<(HTMLElement | null)[]>;
  index: number;
  onClose: () => void;
  onPointerMove: () => void;
  children: ReactNode;
}

function Submenu({ anchors, index, onClose, onPointerMove, children }: SubmenuProps) {
  const layers = useContext(SubmenuLayers);
  const box = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ x: 0, y: 0 });

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    layers?.add(el);
    const place = () => {
      const anchor = anchors.current[index];
      if (!anchor) return;
      const menu = anchor.closest(".tk-menu") ?? anchor;
      const r = el.getBoundingClientRect();
      const first = el.querySelector(".tk-menu-item");
      const inset = first ? first.getBoundingClientRect().top - r.top : 0;
      const next = placeSubmenu(
        anchor.getBoundingClientRect(),
        menu.getBoundingClientRect(),
        r.width,
        r.height,
        inset,
        window.innerWidth,
        window.innerHeight,
      );
      setPos((p) => (p.x === next.x && p.y === next.y ? p : next));
    };
    place();
    // The menu it comes from may scroll or the window change size while it is open.
    window.addEventListener("resize", place);
    document.addEventListener("scroll", place, true);
    return () => {
      layers?.delete(el);
      window.removeEventListener("resize", place);
      document.removeEventListener("scroll", place, true);
    };
  }, [anchors, index, layers]);

  return createPortal(
    <div
      ref={box}
      className="tk-submenu"
      style={{ left: `${pos.x}px`, top: `${pos.y}px` }}
      onClick={(e) => e.stopPropagation()}
      onPointerMove={onPointerMove}
      onKeyDown={(e) => {
        if (e.key === "ArrowLeft" || e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          onClose();
        }
      }}
    >
      {children}
    </div>,
    portalLayer(),
  );
}

interface MenuListProps {
  items: readonly MenuEntry[];
  onClose: () => void;
  className?: string;
  id?: string;
  labelledBy?: string;
  // The menu's accessible name, when no element names it.
  label?: string;
  autoFocus?: boolean;
  // Gives submenus the ids "menu-subtrigger-" and "menu-subpanel-" + the label.
  submenuIds?: boolean;
}

// The items of a menu with their keyboard and pointer behaviour; used by the context menu and the
// menu bar, and by itself for submenus.
function MenuList({ items, onClose, className, id, labelledBy, label, autoFocus = true, submenuIds }: MenuListProps) {
  const refs = useRef<(HTMLElement | null)[]>([]);
  // One lasting ref setter per item: a new one each render would leave the item unknown while a
  // submenu places itself.
  const setters = useRef<((el: HTMLElement | null) => void)[]>([]);
  const refOf = (index: number) =>
    (setters.current[index] ??= (el) => {
      refs.current[index] = el;
    });
  // The open submenu, and whether its first item takes focus (not when the pointer opened it).
  const [openSub, setOpenSub] = useState<{ index: number; focus: boolean } | null>(null);
  const hover = useRef<{ index: number; timer: ReturnType<typeof setTimeout> } | null>(null);
  // A menu drawn again with the same items keeps its focus where it is.
  const shape = items.map((item) => (item.separator ? "" : item.label)).join("\n");
  useEffect(() => {
    if (!autoFocus) return;
    const first = enabledIndexes(items)[0];
    if (first !== undefined) refs.current[first]?.focus();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- by shape: the same items drawn again keep the focus
  }, [autoFocus, shape]);
  const cancelHover = () => {
    if (hover.current) clearTimeout(hover.current.timer);
    hover.current = null;
  };
  useEffect(() => cancelHover, []);
  const choose = (index: number) => {
    const item = items[index];
    if (item.separator || item.disabled) return;
    if (item.items) {
      cancelHover();
      setOpenSub({ index, focus: true });
      return;
    }
    onClose();
    item.action?.();
  };
  const closeSub = () => {
    const index = openSub?.index;
    setOpenSub(null);
    if (index !== undefined) refs.current[index]?.focus();
  };
  // The pointer over an item focuses it and, after a pause, opens its submenu or closes another.
  const onPointerOver = (index: number) => {
    const item = items[index];
    if (item.separator || item.disabled) return;
    const el = refs.current[index];
    if (el && document.activeElement !== el) el.focus();
    if (hover.current?.index === index) return;
    cancelHover();
    const wanted = item.items ? index : null;
    if ((openSub?.index ?? null) === wanted) return;
    hover.current = {
      index,
      timer: setTimeout(() => {
        hover.current = null;
        setOpenSub(wanted === null ? null : { index: wanted, focus: false });
      }, SUBMENU_HOVER_MS),
    };
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const enabled = enabledIndexes(items);
    if (enabled.length === 0) return;
    const current = refs.current.findIndex((el) => el === document.activeElement);
    const pos = enabled.indexOf(current);
    const item = current >= 0 ? items[current] : undefined;
    if (e.key === "ArrowRight" && item && !item.separator && item.items && !item.disabled) {
      e.preventDefault();
      e.stopPropagation();
      cancelHover();
      setOpenSub({ index: current, focus: true });
    } else if ((e.key === "ArrowLeft" || e.key === "Escape") && openSub && current === openSub.index) {
      // A submenu whose items can't take focus (all disabled, or opened by the pointer) closes from its item.
      e.preventDefault();
      e.stopPropagation();
      cancelHover();
      setOpenSub(null);
    } else if (e.key === "ArrowDown" || e.key === "ArrowUp" || e.key === "Home" || e.key === "End") {
      e.preventDefault();
      e.stopPropagation();
      // Moving on in this menu closes the submenu of the item left behind.
      if (openSub) {
        cancelHover();
        setOpenSub(null);
      }
      if (e.key === "Home" || e.key === "End") {
        refs.current[enabled[e.key === "Home" ? 0 : enabled.length - 1]]?.focus();
        return;
      }
      const step = e.key === "ArrowDown" ? 1 : -1;
      const next = pos < 0 ? (step === 1 ? 0 : enabled.length - 1) : (pos + step + enabled.length) % enabled.length;
      refs.current[enabled[next]]?.focus();
    } else if (e.key === "Enter" || e.key === " ") {
      if (current >= 0) {
        e.preventDefault();
        e.stopPropagation();
        choose(current);
      }
    }
  };
  return (
    <div
      role="menu"
      id={id}
      aria-labelledby={labelledBy}
      aria-label={label}
      className={cx("tk-menu", className)}
      onKeyDown={onKeyDown}
    >
      {items.map((item, index) =>
        item.separator ? (
          <div key={index} role="separator" className="tk-menu-separator" />
        ) : (
          <div
            key={index}
            ref={refOf(index)}
            id={item.items && submenuIds ? `menu-subtrigger-${subKey(item.label)}` : undefined}
            role={item.checked !== undefined ? "menuitemcheckbox" : "menuitem"}
            aria-checked={item.checked}
            aria-disabled={item.disabled || undefined}
            title={item.disabled ? item.reason : undefined}
            aria-haspopup={item.submenu || item.items ? "menu" : undefined}
            aria-expanded={item.items ? openSub?.index === index : undefined}
            aria-label={item.ariaLabel}
            aria-keyshortcuts={item.shortcut}
            tabIndex={-1}
            className={cx("tk-menu-item", item.danger && "tk-menu-item--destructive", item.disabled && "is-disabled")}
            onClick={() => choose(index)}
            // The submenu's pointer events reach here through the component tree; only the item's own count.
            onPointerMove={(e) => {
              if (e.pointerType !== "touch" && e.currentTarget.contains(e.target as Node)) onPointerOver(index);
            }}
          >
            <span className="tk-menu-item-icon">
              {item.checked ? <Icon name="check" small /> : item.icon ? <Icon name={item.icon} small /> : null}
            </span>
            <span className="tk-menu-item-label">{item.label}</span>
            {/* The chord is told by aria-keyshortcuts: the item's name stays its label. */}
            {item.shortcut && (
              <span className="tk-menu-item-shortcut" aria-hidden="true">
                {item.shortcut}
              </span>
            )}
            {(item.submenu || item.items) && <Icon name="chevron" small className="tk-menu-item-caret" />}
            {item.items && openSub?.index === index && (
              <Submenu anchors={refs} index={index} onClose={closeSub} onPointerMove={cancelHover}>
                <MenuList
                  items={item.items}
                  id={submenuIds ? `menu-subpanel-${subKey(item.label)}` : undefined}
                  labelledBy={submenuIds ? `menu-subtrigger-${subKey(item.label)}` : undefined}
                  submenuIds={submenuIds}
                  autoFocus={openSub.focus}
                  onClose={() => {
                    setOpenSub(null);
                    onClose();
                  }}
                />
              </Submenu>
            )}
          </div>
        ),
      )}
    </div>
  );
}

interface ContextMenuProps {
  at: { x: number; y: number };
  items: readonly MenuEntry[];
  onClose: () => void;
  // A scroll of something that contains the anchor closes the menu.
  anchor?: Element | null;
  label?: string;
}

export function ContextMenu({ at, items, onClose, anchor, label }: ContextMenuProps) {
  const box = useRef<HTMLDivElement>(null);
  const layers = useSubmenuLayers();
  // Whatever closes the menu gives the focus back to where it was, unless its item moved it.
  const [focusLayer] = useState<FocusLayer>(() => openFocusLayer(() => box.current));
  useLayoutEffect(() => () => closeFocusLayer(focusLayer), [focusLayer]);
  const [pos, setPos] = useState(at);
  const close = useRef(onClose);
  close.current = onClose;

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    setPos(keepInside(at.x, at.y, r.width, r.height, window.innerWidth, window.innerHeight));
  }, [at.x, at.y]);

  useEffect(() => {
    const shut = () => close.current();
    const onPointerDown = (e: Event) => {
      if (box.current && !inMenu(e.target, box.current, layers)) shut();
    };
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        shut();
      }
    };
    // A scroll already under way when the menu opened (the click's own scroll into view) is not
    // the user's: scrolls count from the next frame on.
    let armed = false;
    const arming = requestAnimationFrame(() => (armed = true));
    const onScroll = (e: Event) => {
      if (!armed) return;
      const target = e.target;
      if (inMenu(target, box.current, layers)) return;
      if (target === document || target === window) return shut();
      if (!anchor || (target instanceof Node && target.contains(anchor))) shut();
    };
    // Capture: the menu answers Escape before a dialog under it does.
    document.addEventListener("pointerdown", onPointerDown, true);
    document.addEventListener("keydown", onKey, true);
    document.addEventListener("scroll", onScroll, true);
    window.addEventListener("resize", shut);
    window.addEventListener("blur", shut);
    return () => {
      cancelAnimationFrame(arming);
      document.removeEventListener("pointerdown", onPointerDown, true);
      document.removeEventListener("keydown", onKey, true);
      document.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("resize", shut);
      window.removeEventListener("blur", shut);
    };
  }, [anchor, layers]);

  return createPortal(
    <div ref={box} className="context-menu-host" style={{ position: "fixed", left: `${pos.x}px`, top: `${pos.y}px` }}>
      <SubmenuLayers.Provider value={layers}>
        <MenuList items={items} onClose={() => close.current()} className="context-menu" label={label} />
      </SubmenuLayers.Provider>
    </div>,
    portalLayer(),
  );
}

interface MenuBarMenu {
  label: string;
  // A function is called only while the menu is open: the bar draws only the titles.
  items: readonly MenuEntry[] | (() => readonly MenuEntry[]);
}

const MENU_PANEL_MIN = 96;

// An open panel is at most the space below its top minus 8 px, and never less than 96 px.
/** @testOnly */
export function menuPanelMaxHeight(top: number, windowHeight: number): number {
  return Math.max(MENU_PANEL_MIN, windowHeight - top - MENU_MARGIN);
}

function subKey(label: string): string {
  return label.replace(/ /g, "-");
}

// An item chosen gives the focus back to where it was before the pointer opened the menu (the editor
// a command is for), and a dialog it opens gives it back there when it closes; a menu opened by keys
// gives it to the menu's trigger.
function withFocusReturn(
  items: readonly MenuEntry[],
  trigger: () => HTMLElement | null,
  before: () => HTMLElement | null,
): MenuEntry[] {
  return items.map((item) =>
    item.separator
      ? item
      : {
          ...item,
          items: item.items ? withFocusReturn(item.items, trigger, before) : undefined,
          action: item.action
            ? () => {
                const back = before();
                if (back?.isConnected) back.focus();
                returnFocusToOnNextDialog(back?.isConnected ? back : trigger());
                item.action!();
              }
            : undefined,
        },
  );
}

export function MenuBar({
  menus,
  label,
  onOpen,
}: {
  menus: readonly MenuBarMenu[];
  label?: string;
  // Told each time a menu opens, with its index.
  onOpen?: (index: number) => void;
}) {
  const [open, setOpenState] = useState<number | null>(null);
  const setOpen = (index: number | null) => {
    if (index !== null && index !== open) onOpen?.(index);
    setOpenState(index);
  };
  const [fit, setFit] = useState<{ maxHeight: number; shift: number } | undefined>();
  const triggers = useRef<(HTMLButtonElement | null)[]>([]);
  const panel = useRef<HTMLDivElement>(null);
  const bar = useRef<HTMLDivElement>(null);
  const layers = useSubmenuLayers();
  // What had the focus when the pointer opened a menu.
  const before = useRef<HTMLElement | null>(null);

  useLayoutEffect(() => {
    if (open === null) return;
    // The panel hangs below its trigger, moved left as far as it must to end 8 px inside the window.
    const measure = () => {
      const r = triggers.current[open]?.getBoundingClientRect();
      const width = panel.current?.getBoundingClientRect().width ?? 0;
      const left = r?.left ?? 0;
      setFit({
        maxHeight: menuPanelMaxHeight(r?.bottom ?? 0, window.innerHeight),
        shift: keepInside(left, 0, width, 0, window.innerWidth, window.innerHeight).x - left,
      });
    };
    measure();
    window.addEventListener("resize", measure);
    const onPointerDown = (e: Event) => {
      // Closing tells nobody: only an opened menu is reported.
      if (bar.current && !inMenu(e.target, bar.current, layers)) setOpenState(null);
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    return () => {
      window.removeEventListener("resize", measure);
      document.removeEventListener("pointerdown", onPointerDown, true);
    };
  }, [open, layers]);

  // Escape gives the focus back to what had it before the pointer opened the menu (the editor the
  // next key is for); a menu opened by keys leaves it on its trigger.
  const closeMenu = (index: number) => {
    setOpen(null);
    const back = before.current;
    before.current = null;
    (back?.isConnected ? back : triggers.current[index])?.focus();
  };

  const onTriggerKey = (e: KeyboardEvent, index: number) => {
    // A menu none of whose items can take focus leaves focus on its trigger; Escape still closes it.
    if (e.key === "Escape" && open === index) {
      e.preventDefault();
      closeMenu(index);
    } else if (e.key === "ArrowDown" || e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      if (open === null) before.current = null;
      setOpen(index);
    } else if (e.key === "ArrowRight" || e.key === "ArrowLeft") {
      e.preventDefault();
      const next = (index + (e.key === "ArrowRight" ? 1 : -1) + menus.length) % menus.length;
      triggers.current[next]?.focus();
      if (open !== null) setOpen(next);
    }
  };

  return (
    <div ref={bar} role="menubar" aria-label={label} className="tk-menubar">
      {menus.map((menu, index) => (
        <div key={menu.label} className="tk-menubar-entry">
          <button
            ref={(el) => {
              triggers.current[index] = el;
            }}
            id={`menu-trigger-${index}`}
            type="button"
            role="menuitem"
            aria-haspopup="menu"
            aria-expanded={open === index}
            aria-controls={open === index ? `menu-panel-${index}` : undefined}
            className={cx("tk-menubar-trigger", open === index && "is-selected")}
            onPointerDown={() => {
              if (open !== null) return;
              const focused = document.activeElement;
              before.current =
                focused instanceof HTMLElement && focused !== document.body && !bar.current?.contains(focused)
                  ? focused
                  : null;
            }}
            onClick={() => setOpen(open === index ? null : index)}
            onKeyDown={(e) => onTriggerKey(e, index)}
          >
            {menu.label}
          </button>
          {open === index && (
            <div
              ref={panel}
              className="tk-menubar-panel"
              style={fit && { maxHeight: `${fit.maxHeight}px`, left: `${fit.shift}px` }}
              onKeyDown={(e) => {
                if (e.key === "Escape") {
                  e.preventDefault();
                  e.stopPropagation();
                  closeMenu(index);
                } else if (e.key === "ArrowRight" || e.key === "ArrowLeft") {
                  e.preventDefault();
                  const next = (index + (e.key === "ArrowRight" ? 1 : -1) + menus.length) % menus.length;
                  setOpen(next);
                  triggers.current[next]?.focus();
                }
              }}
            >
              <SubmenuLayers.Provider value={layers}>
                <MenuList
                  id={`menu-panel-${index}`}
                  labelledBy={`menu-trigger-${index}`}
                  items={withFocusReturn(
                    typeof menu.items === "function" ? menu.items() : menu.items,
                    () => triggers.current[index],
                    () => before.current,
                  )}
                  submenuIds
                  onClose={() => setOpen(null)}
                />
              </SubmenuLayers.Provider>
            </div>
          )}
        </div>
      ))}
    </div>
  );
}
