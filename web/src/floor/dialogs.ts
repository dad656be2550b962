// The dialog host: the window's pop-up menu, which the title bar, the status bar and the areas'
// toolbars open and the frame shows, and the areas' own dialogs.
import type { ComponentType } from "react";
import { Store } from "../state";
import type { MenuItem } from "./menus";

export interface PopupMenu {
  x: number;
  y: number;
  items: MenuItem[];
  // The control it opened from: a scroll of what holds it closes the menu, other scrolls do not.
  anchor?: Element | null;
  // The menu's accessible name.
  label?: string;
}

export const framePopup = new Store<PopupMenu | null>(null);

export function openPopup(menu: PopupMenu | null): void {
  framePopup.set(menu);
}

// The areas' dialogs of the window, each showing itself when its area opens it; the workbench mounts
// them, lower `order` first, once the area's contributions are loaded.
export interface WindowDialog {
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
