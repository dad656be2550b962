// Opening the dialogs of stashes, the shelf and patches from any view.
import { notifyWindow } from "../../floor/notifications";
import { text } from "../../i18n";
import { changelists } from "../changes/changelists";
import { vcsState } from "../state";
import { patchCandidates, shelveCandidates } from "./model";
import { loadStashes, shelfDialog, showShelfTab, type PatchOrigin } from "./store";

export function openStashDialog(): void {
  shelfDialog.set({ kind: "stash" });
}

export function openUnstashDialog(): void {
  void loadStashes();
  shelfDialog.set({ kind: "unstash" });
}

// Without paths, the active changelist's changes.
export function openShelveDialog(paths?: readonly string[]): void {
  const { status, root } = vcsState.get();
  const files = shelveCandidates(status, paths, changelists.get().state, root);
  if (files.length === 0) {
    notifyWindow({ level: "info", title: text("vcs.shelf.noChanges") });
    return;
  }
  shelfDialog.set({ kind: "shelve", files });
}

export function showShelf(): void {
  showShelfTab();
}

export function openCreatePatch(origin: PatchOrigin): void {
  if (origin.from === "changes") {
    const { status, root } = vcsState.get();
    if (patchCandidates(status, origin.paths, changelists.get().state, root).length === 0) {
      notifyWindow({ level: "info", title: text("vcs.patch.noChanges") });
      return;
    }
  }
  shelfDialog.set({ kind: "createPatch", origin });
}
