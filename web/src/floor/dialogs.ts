// The window's pop-up menu: the title bar, the status bar and the areas' toolbars open it, the frame
// shows it.
import { Store } from "../state";
import type { MenuItem } from "./menus";

export interface PopupMenu {
  x: number;
  y: number;
  items: MenuItem[];
}

export const framePopup = new Store<PopupMenu | null>(null);

export function openPopup(menu: PopupMenu | null): void {
  framePopup.set(menu);
}
