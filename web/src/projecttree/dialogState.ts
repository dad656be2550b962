// The project tree's open dialog: one at a time, closed when the roots change.
import { Store } from "../state";
import type { Item } from "./model";

type TreeDialog =
  | { kind: "rename"; item: Item }
  | { kind: "move"; items: Item[]; toFolder?: string }
  | { kind: "copy"; items: Item[]; folder: string }
  | { kind: "delete"; items: Item[]; next?: { path: string; focus: boolean } }
  | { kind: "templates" };

export const treeDialog = new Store<TreeDialog | null>(null);

export function openDialog(d: TreeDialog): void {
  treeDialog.set(d);
}

export function closeDialog(): void {
  treeDialog.set(null);
}
