// The frame's dialog (one at a time) and its pop-up menu: the title bar, the status bar and the close
// flow open them, the frame shows them.
import { Store } from "../state";
import type { CloseDialogMode } from "../windows/closeFlow";
import type { MenuItem } from "./menuModel";

export type DialogState = null | "about" | "customize" | { close: CloseDialogMode };

export const frameDialog = new Store<DialogState>(null);

export function openDialog(dialog: DialogState): void {
  frameDialog.set(dialog);
}

export function closeDialog(): void {
  frameDialog.set(null);
}

export interface PopupMenu {
  x: number;
  y: number;
  items: MenuItem[];
}

export const framePopup = new Store<PopupMenu | null>(null);

export function openPopup(menu: PopupMenu | null): void {
  framePopup.set(menu);
}
