// The dialog host: the window's pop-up menu, which the title bar, the status bar and the areas'
// toolbars open and the frame shows, and the areas' own dialogs.
import { createElement, useRef, type ComponentType } from "react";
import { Store, useStore } from "../state";
import { lazyView } from "./lazyView";
import type { MenuItem } from "./menus";

export interface PopupMenu {
  x: number;
  y: number;
  items: MenuItem[];
  // The control it opened from: a scroll of what holds it closes the menu, other scrolls do not.
  anchor?: Element | null;
  // The menu's accessible name, where the control it opened from does not give one.
  label?: string;
}

export const framePopup = new Store<PopupMenu | null>(null);

export function openPopup(menu: PopupMenu | null): void {
  framePopup.set(menu);
}

// The areas' dialogs of the window, each showing itself when its area opens it; the workbench mounts
// them, lower `order` first, once the area's contributions are loaded.
interface WindowDialog {
  id: string;
  order: number;
  View: ComponentType;
}

const dialogs = new Map<string, WindowDialog>();

export function registerDialog(dialog: WindowDialog): () => void {
  dialogs.set(dialog.id, dialog);
  return () => {
    if (dialogs.get(dialog.id) === dialog) dialogs.delete(dialog.id);
  };
}

export function windowDialogs(): WindowDialog[] {
  return [...dialogs.values()].sort((a, b) => a.order - b.order);
}

// A dialog whose code is fetched the first time its area opens it (`open` on the store's value): a
// window that never opens it does not keep it. Once fetched the view stays mounted, as any other.
export function lazyDialog<T>(
  store: Store<T>,
  open: (value: T) => boolean,
  load: () => Promise<ComponentType>,
): ComponentType {
  const View = lazyView(load);
  return function LazyDialog() {
    const value = useStore(store);
    const wanted = useRef(false);
    if (open(value)) wanted.current = true;
    return wanted.current ? createElement(View) : null;
  };
}
