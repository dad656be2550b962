// The Git menu, which this area puts in the menu bar after Run.
import type { Action } from "../../floor/actions";
import { menuItem, SEPARATOR, submenu, type Menu, type MenuItem } from "../../floor/menus";
import { text } from "../../i18n";

type GitMenuAction = Pick<Action, "id" | "title" | "chord" | "enabled">;

// The Git menu: each entry runs a registered action and is disabled when the action is (or is not
// registered in this window).
const GIT_MENU: readonly (
  readonly [string, string] | "-" | { sub: string; items: readonly (readonly [string, string])[] }
)[] = [
  ["vcs.commit", "vcs.mainMenu.commit"],
  ["vcs.push", "vcs.mainMenu.push"],
  ["vcs.update", "vcs.mainMenu.update"],
  ["vcs.pull", "vcs.mainMenu.pull"],
  ["vcs.fetch", "vcs.mainMenu.fetch"],
  ["vcs.propose", "vcs.mainMenu.propose"],
  "-",
  ["vcs.merge", "vcs.mainMenu.merge"],
  ["vcs.merge.abort", "vcs.mainMenu.mergeAbort"],
  ["vcs.rebase", "vcs.mainMenu.rebase"],
  ["vcs.rebase.abort", "vcs.mainMenu.rebaseAbort"],
  ["vcs.rebase.continue", "vcs.mainMenu.rebaseContinue"],
  ["vcs.rebase.skip", "vcs.mainMenu.rebaseSkip"],
  ["vcs.resolveConflicts", "vcs.mainMenu.resolveConflicts"],
  "-",
  ["vcs.branches", "vcs.mainMenu.branches"],
  ["vcs.newBranch", "vcs.mainMenu.newBranch"],
  ["vcs.newTag", "vcs.mainMenu.newTag"],
  ["vcs.resetHead", "vcs.mainMenu.resetHead"],
  ["vcs.newWorktree", "vcs.mainMenu.newWorktree"],
  ["vcs.worktrees", "vcs.mainMenu.worktrees"],
  ["vcs.showLog", "vcs.mainMenu.showLog"],
  {
    sub: "vcs.mainMenu.patch",
    items: [
      ["vcs.createPatch", "vcs.mainMenu.createPatch"],
      ["vcs.applyPatch", "vcs.mainMenu.applyPatch"],
      ["vcs.applyPatchFromClipboard", "vcs.mainMenu.applyPatchFromClipboard"],
    ],
  },
  {
    sub: "vcs.mainMenu.uncommitted",
    items: [
      ["vcs.shelve", "vcs.mainMenu.shelve"],
      ["vcs.showShelf", "vcs.mainMenu.showShelf"],
      ["vcs.stash", "vcs.mainMenu.stash"],
      ["vcs.unstash", "vcs.mainMenu.unstash"],
      ["vcs.rollback", "vcs.mainMenu.rollback"],
    ],
  },
  {
    sub: "vcs.mainMenu.currentFile",
    items: [
      ["vcs.addToVcs", "vcs.mainMenu.addToVcs"],
      ["vcs.annotate", "vcs.mainMenu.annotate"],
      ["vcs.showDiff", "vcs.mainMenu.showDiff"],
      ["vcs.compareWithBranch", "vcs.mainMenu.compareWithBranch"],
      ["vcs.compareDirectory", "vcs.mainMenu.compareDirectory"],
      ["vcs.showHistory", "vcs.mainMenu.showHistory"],
      ["vcs.localHistory", "vcs.mainMenu.localHistory"],
      ["vcs.putLabel", "vcs.mainMenu.putLabel"],
    ],
  },
  ["vcs.manageRemotes", "vcs.mainMenu.manageRemotes"],
  ["vcs.clone", "vcs.mainMenu.clone"],
  ["vcs.operations", "vcs.mainMenu.operations"],
  ["vcs.revert.continue", "vcs.mainMenu.revertContinue"],
  ["vcs.revert.abort", "vcs.mainMenu.revertAbort"],
  ["vcs.cherryPick.continue", "vcs.mainMenu.cherryPickContinue"],
  ["vcs.cherryPick.abort", "vcs.mainMenu.cherryPickAbort"],
];

// `run` runs an entry's action; without it every entry is disabled.
export function gitMenu(actions: readonly GitMenuAction[], run: ((actionId: string) => void) | undefined): Menu {
  const byId = new Map(actions.map((a) => [a.id, a]));
  const entry = ([id, key]: readonly [string, string]): MenuItem => {
    const action = byId.get(id);
    const enabled = action !== undefined && (action.enabled?.() ?? true);
    return menuItem(id, text(key), run && (() => run(id)), {
      disabled: !enabled,
      ...(action?.chord ? { shortcut: action.chord } : {}),
    });
  };
  return {
    id: "git",
    label: text("menu.git"),
    items: GIT_MENU.map((e) => {
      if (e === "-") return SEPARATOR;
      if ("sub" in e) {
        const items = e.items.map(entry);
        return submenu(
          e.sub,
          text(e.sub),
          items,
          items.every((i) => i.kind === "item" && i.disabled),
        );
      }
      return entry(e);
    }),
  };
}
