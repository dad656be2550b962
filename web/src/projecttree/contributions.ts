// What the project tree puts in the workbench: the Project window in the left slot, its dialogs,
// and the project view's actions.
import { registerAction } from "../floor/actions";
import { createElement, useEffect, useRef } from "react";
import { registerDialog } from "../floor/dialogs";
import { lazyView } from "../floor/lazyView";
import { registerToolWindow, showToolWindow } from "../floor/toolWindows";
import { setFolderRevealer } from "../editor/area";
import { text } from "../i18n";
import { HeaderActions, headerMenu, ModeButton, selectOpenedFile } from "./Header";
import { ProjectTreeWindow } from "./ProjectTree";
import { rowsOf } from "./rows";
import { activeFilePath, openFilePath, openNewMenuBeside, openSelectIn } from "./selectIn";
import { runTreeAction } from "./treeActions";
import { MODES } from "./model";
import { deleteStep, previewAsk } from "./operations";
import { reveal, setMode, setOption, treeState } from "./store";
import { closeDialog, openDialog, treeDialog } from "./dialogState";
import { useStore } from "../state";

registerToolWindow({
  id: "project",
  anchor: "left",
  order: 0,
  title: () => text("projectTree.label"),
  icon: "toolwindow-project",
  stripe: "shown",
  View: ProjectTreeWindow,
  headerContent: ModeButton,
  headerActions: HeaderActions,
  headerMenu,
});

// The dialogs' code comes with the first of them asked for (a dialog, a delete's question, a move's
// preview); mounted from then on.
const TreeDialogs = lazyView(() => import("./Dialogs").then((m) => m.TreeDialogs));
function TreeDialogsHost() {
  const asked = [useStore(treeDialog), useStore(deleteStep), useStore(previewAsk)].some((d) => d !== null);
  // Dialogs of other roots go when the roots change.
  const roots = useStore(treeState).roots;
  useEffect(() => closeDialog(), [roots]);
  const wanted = useRef(false);
  if (asked) wanted.current = true;
  return wanted.current ? createElement(TreeDialogs) : null;
}
registerDialog({ id: "projecttree", order: 60, View: TreeDialogsHost });
setFolderRevealer((path) => {
  showToolWindow("project", true);
  void reveal(path, true);
});

const TREE_ACTIONS = [
  "newFile",
  "newInThisDirectory",
  "newFolder",
  "open",
  "move",
  "undoMove",
  "delete",
  "copyElement",
  "copy",
  "cut",
  "paste",
  "copyAbsolutePath",
  "copyRelativePath",
  "copyFileName",
  "findUsages",
  "reformatCode",
  "optimizeImports",
  "compareWith",
  "reloadFromDisk",
  "expandAll",
  "collapseAll",
] as const;

const run = (id: string) => runTreeAction(id, rowsOf(treeState.get()));

registerAction([
  ...TREE_ACTIONS.filter((name) => name !== "newInThisDirectory").map((name) => ({
    id: `project.${name}`,
    get title() {
      return text(`projectTree.action.${name}`);
    },
    when: "projectViewFocus",
    run: () => run(`project.${name}`),
  })),
  {
    // From an editor, the New menu at the caret for the edited file's folder.
    id: "project.newInThisDirectory",
    get title() {
      return text("projectTree.action.newInThisDirectory");
    },
    run: () => {
      const path = activeFilePath();
      if (path && document.activeElement?.closest(".cm-editor")) void openNewMenuBeside(path);
      else run("project.newInThisDirectory");
    },
  },
  {
    id: "project.rename",
    get title() {
      return text("projectTree.action.rename");
    },
    run: () => {
      // From an editor, the file in front is renamed.
      const path = activeFilePath();
      const el = document.activeElement;
      if (path && !el?.closest(".pt-tree")) openDialog({ kind: "rename", item: { path, dir: false } });
      else run("project.rename");
    },
  },
  {
    id: "navigate.selectIn",
    get title() {
      return text("projectTree.action.selectIn");
    },
    run: openSelectIn,
  },
  {
    id: "navigate.showFilePath",
    get title() {
      return text("projectTree.action.showFilePath");
    },
    run: openFilePath,
  },
  {
    id: "project.reveal",
    get title() {
      return text("projectTree.action.reveal");
    },
    run: () => {
      const path = activeFilePath();
      if (path) void reveal(path, true);
    },
  },
  {
    id: "navigate.selectInProjectView",
    get title() {
      return text("projectTree.action.selectInProjectView");
    },
    run: () => {
      showToolWindow("project", true);
      selectOpenedFile();
    },
  },
  ...MODES.map((mode) => ({
    id: `project.viewMode.${mode}`,
    get title() {
      return text("projectTree.action.viewMode", { view: text(`projectTree.view.${mode}`) });
    },
    run: () => setMode(mode),
  })),
  ...(["name", "type", "modified"] as const).map((key) => ({
    id: `project.sortBy.${key}`,
    get title() {
      return text(`projectTree.sort.${key}`);
    },
    run: () => setOption("sortBy", key),
  })),
  ...(
    [
      "showHidden",
      "showExcluded",
      "showMembers",
      "compact",
      "foldersFirst",
      "autoscrollToSource",
      "autoscrollFromSource",
      "singleClickOpen",
      "singleClickExpand",
      "previewTab",
    ] as const
  ).map((key) => ({
    id: `project.option.${key}`,
    get title() {
      return text("projectTree.action.option", { option: text(`projectTree.option.${key}`) });
    },
    run: () => setOption(key, !treeState.get().options[key]),
  })),
]);
