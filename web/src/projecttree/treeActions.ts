// The tree's actions on its selection, run from its keys, its menus and the project view's actions.
import { openPopup } from "../floor/dialogs";
import { copyText, notifyWindow, reportFailure } from "../floor/notifications";
import { text } from "../i18n";
import { parentOf, within, type Item, type Row } from "./model";
import {
  copyToClipboard,
  openFile,
  paste,
  pathsText,
  startCreation,
  targetFolder,
  undoMove,
  usageSearch,
} from "./operations";
import { collapseAll, expandAll, reloadFolders, treeState } from "./store";
import { openDialog } from "./dialogState";
import { compare, runCodeAction } from "./codeActions";
import { newMenu } from "./newMenu";
import { itemOf, itemOfRow, selectedItems } from "./rows";

function folderOf(rows: readonly Row[], key: string | null): string | null {
  const row = rows.find((r) => r.node.key === key);
  if (!row) return targetFolder();
  return row.node.dir ? row.node.path : parentOf(row.node.path);
}

export function runTreeAction(id: string, rows: readonly Row[]): boolean {
  const s = treeState.get();
  const items = selectedItems(s, rows);
  const lead = rows.find((r) => r.node.key === s.lead) ?? null;
  switch (id) {
    case "project.newFile":
      void startCreation("file");
      return true;
    case "project.newFolder":
      void startCreation("dir");
      return true;
    case "project.newInThisDirectory": {
      const el = document.querySelector(`.pt-row[data-key="${CSS.escape(s.lead ?? "")}"]`);
      const r = el?.getBoundingClientRect();
      openPopup({ x: r?.left ?? 40, y: r?.bottom ?? 40, items: newMenu() });
      return true;
    }
    case "project.rename":
      if (items.length === 1) openDialog({ kind: "rename", item: items[0] });
      return true;
    case "project.move":
      if (items.length > 0) openDialog({ kind: "move", items });
      return true;
    case "project.copyElement":
      if (items.length > 0) openDialog({ kind: "copy", items, folder: parentOf(items[0].path) });
      return true;
    case "project.delete": {
      if (items.length === 0) return true;
      // What takes the selection afterwards: the next row outside the deleted ones, else the one before.
      const gone = (r: Row) => items.some((i) => within(r.node.path, i.path));
      const lastIndex = Math.max(...items.map((i) => rows.findIndex((r) => r.node.path === i.path)));
      const firstIndex = Math.min(...items.map((i) => rows.findIndex((r) => r.node.path === i.path)));
      const after =
        rows.slice(lastIndex + 1).find((r) => !gone(r)) ??
        rows
          .slice(0, firstIndex)
          .reverse()
          .find((r) => !gone(r));
      const focus = !!document.activeElement?.closest(".pt-tree, [role=menu]");
      openDialog({ kind: "delete", items, next: after ? { path: after.node.path, focus } : undefined });
      return true;
    }
    case "project.undoMove":
      void undoMove();
      return true;
    case "project.copy":
    case "project.cut":
      if (items.length > 0) void copyToClipboard(items, id === "project.cut");
      return true;
    case "project.paste": {
      const folder = folderOf(rows, s.lead);
      if (folder)
        void paste(folder, itemOf).then((step) => {
          if (step?.kind === "move") openDialog({ kind: "move", items: step.items, toFolder: step.folder });
          if (step?.kind === "copy") openDialog({ kind: "copy", items: step.items, folder: step.folder });
        });
      return true;
    }
    case "project.copyAbsolutePath":
    case "project.copyRelativePath":
    case "project.copyFileName": {
      const how = id === "project.copyAbsolutePath" ? "absolute" : id === "project.copyFileName" ? "name" : "relative";
      const chosen = items.length > 0 ? items : lead ? [itemOfRow(lead)] : [];
      if (chosen.length > 0) copyText(pathsText(chosen, how));
      return true;
    }
    case "project.open":
      for (const i of items) if (!i.dir) openFile(i.path);
      return true;
    case "project.findUsages":
      if (items.length > 0) void findUsages(items);
      return true;
    case "project.reloadFromDisk": {
      const folders = (items.length > 0 ? items : s.roots.map((r) => ({ path: r.path, dir: true }))).map((i) =>
        i.dir ? i.path : parentOf(i.path),
      );
      reloadFolders(folders);
      return true;
    }
    case "project.reformatCode":
    case "project.optimizeImports":
      if (items.length > 0) void runCodeAction(items, id === "project.reformatCode" ? "reformat" : "optimizeImports");
      return true;
    case "project.compareWith":
      compare(items.length > 0 ? items : lead ? [itemOfRow(lead)] : []);
      return true;
    case "project.expandAll":
      void expandAll();
      return true;
    case "project.collapseAll":
      collapseAll();
      return true;
    default:
      return false;
  }
}

async function findUsages(items: readonly Item[]): Promise<void> {
  const name = items.length === 1 ? items[0].path.slice(parentOf(items[0].path).length + 1) : String(items.length);
  try {
    const files = await usageSearch(items.map((i) => i.path));
    notifyWindow(
      files.length > 0
        ? { level: "info", title: text("projectTree.usages.found", { name }), body: files.join("\n"), sticky: true }
        : { level: "info", title: text("projectTree.usages.none", { name }) },
    );
  } catch (e) {
    reportFailure(text("projectTree.usages.cannotFind", { name }), e);
  }
}
