// The Project window's header: the mode, Select Opened File, Expand All, Collapse All, and the
// Appearance and Behavior options of its menu.
import { IconButton, Icon } from "../components";
import { openPopup } from "../floor/dialogs";
import { menuItem, submenu, type MenuItem } from "../floor/menus";
import { text } from "../i18n";
import { useStore } from "../state";
import { MODES, type Options } from "./model";
import { collapseAll, expandAll, isListMode, reveal, setMode, setOption, treeState } from "./store";
import { activeFilePath } from "./selectIn";

export function ModeButton() {
  const mode = useStore(treeState).mode;
  return (
    <button
      type="button"
      className="pt-mode"
      aria-haspopup="menu"
      onClick={(e) => {
        const r = e.currentTarget.getBoundingClientRect();
        openPopup({
          x: r.left,
          y: r.bottom,
          anchor: e.currentTarget,
          items: MODES.map((m) =>
            menuItem(`project.viewMode.${m}`, text(`projectTree.view.${m}`), () => setMode(m), { checked: m === mode }),
          ),
        });
      }}
    >
      {text(`projectTree.view.${mode}`)} <Icon name="chevron" small />
    </button>
  );
}

export function selectOpenedFile(): void {
  const path = activeFilePath();
  if (!path) return;
  const s = treeState.get();
  if (isListMode(s.mode)) {
    const files = s.mode === "openFiles" ? s.openFiles : s.changedFiles;
    if (!files.includes(path)) setMode("project");
  }
  void reveal(path, true);
}

export function HeaderActions() {
  return (
    <>
      <IconButton icon="locate" size="sm" label={text("projectTree.selectOpenedFile")} onClick={selectOpenedFile} />
      <IconButton icon="expand-all" size="sm" label={text("projectTree.expandAll")} onClick={() => void expandAll()} />
      <IconButton icon="collapse-all" size="sm" label={text("projectTree.collapseAll")} onClick={collapseAll} />
    </>
  );
}

export function headerMenu(): MenuItem[] {
  const o = treeState.get().options;
  const toggle = (key: keyof Options, label: string) =>
    menuItem(`project.option.${key}`, text(label), () => setOption(key, !o[key] as never), {
      checked: o[key] === true,
    });
  const sort = (key: Options["sortBy"]) =>
    menuItem(`project.sortBy.${key}`, text(`projectTree.sort.${key}`), () => setOption("sortBy", key), {
      checked: o.sortBy === key,
    });
  return [
    submenu("project.appearance", text("projectTree.menu.appearance"), [
      toggle("showHidden", "projectTree.option.showHidden"),
      toggle("showExcluded", "projectTree.option.showExcluded"),
      toggle("showMembers", "projectTree.option.showMembers"),
      toggle("compact", "projectTree.option.compact"),
      toggle("foldersFirst", "projectTree.option.foldersFirst"),
      sort("name"),
      sort("type"),
      sort("modified"),
    ]),
    submenu("project.behavior", text("projectTree.menu.behavior"), [
      toggle("autoscrollToSource", "projectTree.option.autoscrollToSource"),
      toggle("autoscrollFromSource", "projectTree.option.autoscrollFromSource"),
      toggle("singleClickOpen", "projectTree.option.singleClickOpen"),
      toggle("singleClickExpand", "projectTree.option.singleClickExpand"),
      toggle("previewTab", "projectTree.option.previewTab"),
    ]),
  ];
}
