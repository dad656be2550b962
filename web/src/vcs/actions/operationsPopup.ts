// The "VCS Operations" popup: the common operations in one list near the top of the window.
import { actionById, actionEnabled, actionShortcut, runAction } from "../../floor/actions";
import { openPopup } from "../../floor/dialogs";
import type { MenuItem } from "../../floor/menus";
import { text } from "../../i18n";
import { vcsContextKeys } from "../refresh";

const OPERATIONS_ENTRIES: readonly (readonly [actionId: string, labelKey: string])[] = [
  ["vcs.commit", "vcs.operations.commit"],
  ["vcs.rollback", "vcs.operations.rollback"],
  ["vcs.showHistory", "vcs.operations.showHistory"],
  ["vcs.annotate", "vcs.operations.annotate"],
  ["vcs.showDiff", "vcs.operations.showDiff"],
  ["vcs.compareWithBranch", "vcs.operations.compareWithBranch"],
  ["vcs.branches", "vcs.operations.branches"],
  ["vcs.push", "vcs.operations.push"],
  ["vcs.stash", "vcs.operations.stash"],
  ["vcs.unstash", "vcs.operations.unstash"],
  ["vcs.worktrees", "vcs.operations.worktrees"],
  ["vcs.addToVcs", "vcs.operations.addToVcs"],
  ["vcs.resolveConflicts", "vcs.operations.resolveConflicts"],
  ["vcs.localHistory", "vcs.operations.localHistory"],
];

// x = max(16, half the width - 140), y = 18 % of the height.
/** @testOnly */
export function operationsPopupAt(width: number, height: number): { x: number; y: number } {
  return { x: Math.max(16, width / 2 - 140), y: Math.round(height * 0.18) };
}

interface PopupAction {
  enabled: boolean;
  chord?: string;
  run: () => void;
}

// The title, then each entry; without a repository each reads "There is no Working Repository".
/** @testOnly */
export function operationsPopupItems(available: boolean, action: (id: string) => PopupAction | null): MenuItem[] {
  const items: MenuItem[] = [
    { kind: "item", id: "vcs.operations.title", label: text("vcs.operations.title"), disabled: true },
    { kind: "separator" },
  ];
  for (const [id, key] of OPERATIONS_ENTRIES) {
    const a = action(id);
    if (!available || !a) {
      items.push({ kind: "item", id, label: available ? text(key) : text("vcs.gitMenu.noRepository"), disabled: true });
      continue;
    }
    items.push({ kind: "item", id, label: text(key), disabled: !a.enabled, shortcut: a.chord, run: a.run });
  }
  return items;
}

export function openOperationsPopup(): void {
  const at = operationsPopupAt(window.innerWidth, window.innerHeight);
  const items = operationsPopupItems(vcsContextKeys.get().vcsAvailable, (id) => {
    const a = actionById(id);
    // The chord of the keymap in force, as every menu shows it.
    return a ? { enabled: actionEnabled(a), chord: actionShortcut(id), run: () => void runAction(id, "menu") } : null;
  });
  openPopup({ ...at, items });
}
