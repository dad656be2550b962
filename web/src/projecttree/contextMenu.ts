// The tree's context menu, made for the selection when it opens.
import { isActionRegistered, runAction } from "../floor/actions";
import { menuItem, SEPARATOR, submenu, type MenuItem } from "../floor/menus";
import { text } from "../i18n";
import { vcsContextKeys } from "../vcs/refresh";
import { vcsState } from "../vcs/state";
import { gitContextMenu } from "../vcs/actions/contextMenu";
import { withTargets } from "../vcs/actions/context";
import { within, type Item, type Row } from "./model";
import { treeState } from "./store";
import { compare, comparisonOf, inspectItem, openTerminalIn, runCodeAction, showLocalHistory } from "./codeActions";
import { newMenu, shortcutOf } from "./newMenu";
import { fileManagerName, revealInFileManager } from "./selectIn";
import { itemOf, selectedItems } from "./rows";
import { runTreeAction } from "./treeActions";

// Separators never lead, trail or repeat.
function tidy(items: MenuItem[]): MenuItem[] {
  const out: MenuItem[] = [];
  for (const i of items) {
    if (i.kind === "separator" && (out.length === 0 || out[out.length - 1].kind === "separator")) continue;
    out.push(i);
  }
  while (out.length > 0 && out[out.length - 1].kind === "separator") out.pop();
  return out;
}

export function contextMenu(rows: readonly Row[]): MenuItem[] {
  const s = treeState.get();
  const items = selectedItems(s, rows);
  const one = items.length === 1 ? items[0] : null;
  const run = (id: string) => () => void runTreeAction(id, rows);
  const item = (id: string, key: string, disabled = false) =>
    menuItem(id, text(key), run(id), { shortcut: shortcutOf(id), disabled });
  const vcs = vcsState.get();
  const inRepo = (p: string) => vcs.roots.some((r) => within(p, r));
  const targets = items.length > 0 ? items : s.lead ? [itemOf(s.lead)] : [];
  const git = gitContextMenu(
    {
      items: targets.map((i) => ({
        path: i.path,
        folder: i.dir,
        repoRoot: vcs.roots.includes(i.path),
        inRepository: inRepo(i.path),
      })),
    },
    vcsContextKeys.get().vcsAvailable,
    (actionId) =>
      void withTargets(
        targets.map((i) => ({ path: i.path, folder: i.dir })),
        () => runAction(actionId, "context"),
      ),
  );
  const none = items.length === 0;
  const oneFile = one && !one.dir ? one : null;
  return tidy([
    submenu("project.new", text("projectTree.menu.new"), newMenu()),
    SEPARATOR,
    item("project.cut", "projectTree.menu.cut", none),
    item("project.copy", "projectTree.menu.copy", none),
    submenu("project.copyPath", text("projectTree.menu.copyPath"), [
      item("project.copyAbsolutePath", "projectTree.menu.absolutePath"),
      item("project.copyFileName", "projectTree.menu.fileName"),
      item("project.copyRelativePath", "projectTree.menu.relativePath"),
    ]),
    item("project.paste", "projectTree.menu.paste"),
    SEPARATOR,
    item("project.open", "projectTree.menu.jumpToSource", !items.some((i) => !i.dir)),
    item("project.findUsages", "projectTree.menu.findUsages", none),
    SEPARATOR,
    submenu("project.refactor", text("projectTree.menu.refactor"), [
      item("project.rename", "projectTree.menu.rename", !one),
      item(
        "project.move",
        one ? (one.dir ? "projectTree.menu.moveDirectory" : "projectTree.menu.moveFile") : "projectTree.menu.move",
        none,
      ),
      item(
        "project.copyElement",
        one
          ? one.dir
            ? "projectTree.menu.copyDirectory"
            : "projectTree.menu.copyFile"
          : "projectTree.menu.copyElements",
        none,
      ),
      menuItem("project.safeDelete", text("projectTree.menu.safeDelete"), run("project.delete"), { disabled: none }),
    ]),
    SEPARATOR,
    ...(oneFile
      ? [
          menuItem("project.reformatCode", text("projectTree.menu.reformat"), run("project.reformatCode"), {
            shortcut: shortcutOf("project.reformatCode"),
          }),
          menuItem(
            "project.optimizeImports",
            text("projectTree.menu.optimizeImports"),
            run("project.optimizeImports"),
            {
              shortcut: shortcutOf("project.optimizeImports"),
            },
          ),
        ]
      : []),
    ...(one ? [menuItem("project.inspectCode", text("projectTree.menu.inspectCode"), () => inspectItem(one))] : []),
    ...(oneFile
      ? [
          menuItem(
            "project.codeCleanup",
            text("projectTree.menu.codeCleanup"),
            () => void runCodeAction([oneFile], "cleanup"),
          ),
        ]
      : []),
    item("project.delete", "projectTree.menu.delete", none),
    SEPARATOR,
    ...(items.length > 0
      ? [
          submenu("project.openIn", text("projectTree.menu.openIn"), [
            ...(isActionRegistered("project.revealInFileManager")
              ? [
                  menuItem("project.openIn.fileManager", fileManagerName(), () =>
                    revealInFileManager(items.map((i) => i.path)),
                  ),
                ]
              : []),
            ...(isActionRegistered("terminal.openAt")
              ? [menuItem("project.openIn.terminal", text("projectTree.menu.terminal"), () => openTerminalIn(items[0]))]
              : []),
          ]),
        ]
      : []),
    SEPARATOR,
    ...(one
      ? [
          submenu("project.localHistory", text("projectTree.menu.localHistory"), [
            menuItem("project.localHistory.show", text("projectTree.menu.showHistory"), () => showLocalHistory(one)),
          ]),
        ]
      : []),
    item("project.reloadFromDisk", "projectTree.menu.reload"),
    ...(git ? [SEPARATOR, git] : []),
    SEPARATOR,
    ...compareEntries(items),
  ]);
}

// "Compare Directories" for two folders, "Compare Files" for two files (while an area offers it),
// else "Compare With…" for one item.
function compareEntries(items: readonly Item[]): MenuItem[] {
  const kind = comparisonOf(items);
  const runIt = () => compare(items);
  if (kind === "compareDirectories")
    return [menuItem("project.compareDirectories", text("projectTree.menu.compareDirectories"), runIt)];
  if (kind === "compareFiles")
    return isActionRegistered("diff.compareFiles")
      ? [menuItem("project.compareFiles", text("projectTree.menu.compareFiles"), runIt)]
      : [];
  if (kind === "compareWith")
    return [
      menuItem("project.compareWith", text("projectTree.menu.compareWith"), runIt, {
        shortcut: shortcutOf("project.compareWith"),
      }),
    ];
  return [];
}
