// The frame's dialog, one at a time: the title bar and the close flow open it, the frame shows it.
import { Store } from "../state";
import type { CloseDialogMode } from "./closeFlow";

export type DialogState = null | "about" | "customize" | "recent" | { close: CloseDialogMode };

export const frameDialog = new Store<DialogState>(null);

export function openDialog(dialog: DialogState): void {
  frameDialog.set(dialog);
}

export function closeDialog(): void {
  frameDialog.set(null);
}
