// What the Local History window shows and whether it is shown: apart from the window, whose script
// comes with its first showing.
import { Store } from "../../state";
import type { HistoryTarget } from "./model";

export const historyTarget = new Store<HistoryTarget | null>(null);
export const historyShown = new Store(false);
// Bumped to put the caret in the label field.
export const labelFocus = new Store(0);

export function openLocalHistory(target: HistoryTarget, focusLabel = false): void {
  historyTarget.set(target);
  historyShown.set(true);
  if (focusLabel) labelFocus.update((n) => n + 1);
}

export function showFileHistory(threadId: string, root: string, path: string): void {
  openLocalHistory({ threadId, root, path, kind: "file", recent: false });
}
