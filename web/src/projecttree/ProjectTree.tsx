// The Project window: the tree drawn as virtual rows (24 pixels each, 20 per level), its header
// (the mode, Select Opened File, Expand All, Collapse All, Appearance and Behavior), keys, speed
// search, the context menu, inline creation, and drags inside the tree and from the desktop.
import {
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type PointerEvent,
  type RefObject,
} from "react";
import { IconButton, Icon, cx, listenForKeys } from "../components";
import { isActionRegistered, runAction, setContextKey } from "../floor/actions";
import { openPopup } from "../floor/dialogs";
import { showToolWindow } from "../floor/toolWindows";
import { menuItem, SEPARATOR, submenu, type MenuItem } from "../floor/menus";
import { copyText, notifyWindow, reportFailure } from "../floor/notifications";
import { text } from "../i18n";
import { useStore } from "../state";
import { activeEditor } from "../editor/service";
import { chordsOfAction } from "../keymap/resolve";
import { strokeOfEvent } from "../keymap/chords";
import { currentKeymap } from "../keymap/store";
import { onFileDrop } from "./api";
import { vcsContextKeys } from "../vcs/refresh";
import { vcsState } from "../vcs/state";
import { gitContextMenu } from "../vcs/actions/contextMenu";
import { withTargets } from "../vcs/actions/context";
import {
  buildRows,
  checkName,
  fileListTree,
  hiddenMatcher,
  matchRank,
  MODES,
  parentOf,
  rootOf,
  topMost,
  within,
  type Item,
  type Options,
  type Row,
} from "./model";
import {
  cancelCreation,
  commitCreation,
  copyItems,
  copyToClipboard,
  fileTemplates,
  openFile,
  paste,
  pathsText,
  siblingsOf,
  startCreation,
  targetFolder,
  templateOf,
  undoMove,
  usageSearch,
} from "./operations";
import {
  collapseAll,
  expandAll,
  isListMode,
  readOutline,
  reloadFolders,
  reveal,
  revealDone,
  select,
  setMode,
  setOption,
  startTree,
  toggleFolder,
  toggleMembers,
  treeState,
  type TreeState,
} from "./store";
import { openDialog } from "./dialogState";
import { fileGroupName, fileNameFor, fileTemplateName } from "../editor/templates/files";
import { templatesByGroup } from "../editor/templates/NewFromTemplate";
import { compare, comparisonOf, inspectItem, openTerminalIn, runCodeAction, showLocalHistory } from "./codeActions";
import { tokenPx, useTokenPx } from "../tokens/px";
import "./projecttree.css";

const ROW_HEIGHT = 24;
const INDENT = 20;
const DRAG_START_PX = 4;

// ---- the rows ----

export function rowsOf(s: TreeState): Row[] {
  if (isListMode(s.mode)) {
    const files = s.mode === "openFiles" ? s.openFiles : s.changedFiles;
    const { roots, listings } = fileListTree(s.roots, files);
    const expanded = new Set<string>();
    for (const r of roots) if (!s.collapsedLists.has(r.path)) expanded.add(r.path);
    for (const list of listings.values())
      for (const e of list) if (e.dir && !s.collapsedLists.has(e.path)) expanded.add(e.path);
    const options: Options = { ...s.options, showHidden: true, showExcluded: true, foldersFirst: true, sortBy: "name" };
    return buildRows({ roots, listings, expanded, options, hidden: () => false });
  }
  return buildRows({
    roots: s.roots,
    listings: s.listings,
    expanded: s.expanded,
    options: s.options,
    hidden: hiddenMatcher(s.hidden),
    placeholderIn: s.editing?.parent ?? null,
    outlines: s.outlines,
  });
}

function useRows(): { s: TreeState; rows: Row[] } {
  const s = useStore(treeState);
  const rows = useMemo(
    () => rowsOf(s),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- by the members the rows are made of, not each new state
    [
      s.roots,
      s.listings,
      s.expanded,
      s.collapsedLists,
      s.options,
      s.hidden,
      s.mode,
      s.openFiles,
      s.changedFiles,
      s.editing,
      s.outlines,
    ],
  );
  return { s, rows };
}

// A folder opens its listing; a file (with members shown) or a member opens its outline rows.
function toggleRow(r: Row): void {
  if (r.node.dir) toggleFolder(r.node.chain);
  else toggleMembers(r.node.key, r.node.path);
}

const itemOfRow = (r: Row): Item => ({ path: r.node.path, dir: r.node.dir });

// The selected items, top-most only, roots and placeholders left out.
function selectedItems(s: TreeState, rows: readonly Row[]): Item[] {
  const byKey = new Map(rows.map((r) => [r.node.key, r]));
  const roots = new Set(s.roots.map((r) => r.path));
  const picked = [...s.selected].filter(
    (k) => !roots.has(k) && byKey.get(k) && !byKey.get(k)!.node.placeholder && !byKey.get(k)!.node.member,
  );
  const top = topMost(picked);
  return top.map((k) => itemOfRow(byKey.get(k)!));
}

function itemOf(path: string): Item {
  const s = treeState.get();
  const entry = s.listings.get(parentOf(path))?.find((e) => e.path === path);
  return { path, dir: entry ? entry.dir : s.listings.has(path) };
}

// ---- actions on the selection ----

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

const KEY_ACTIONS = [
  "project.newFile",
  "project.newInThisDirectory",
  "project.rename",
  "project.move",
  "project.delete",
  "project.copyElement",
  "project.copy",
  "project.cut",
  "project.paste",
  "project.copyAbsolutePath",
  "project.open",
  "project.findUsages",
  "project.reformatCode",
  "project.optimizeImports",
  "project.reloadFromDisk",
  "project.expandAll",
  "project.collapseAll",
  "project.compareWith",
];

function shortcutOf(id: string): string | undefined {
  return chordsOfAction(currentKeymap.get(), id)[0];
}

// The templates of a group the New menu lists before "More…".
const TEMPLATES_PER_GROUP = 10;

function newMenu(): MenuItem[] {
  const chooser = () => openDialog({ kind: "templates" });
  return [
    menuItem("project.newFile", text("projectTree.new.file"), () => void startCreation("file"), {
      shortcut: shortcutOf("project.newFile"),
    }),
    menuItem("project.newFolder", text("projectTree.new.directory"), () => void startCreation("dir"), {
      shortcut: shortcutOf("project.newFolder"),
    }),
    SEPARATOR,
    ...templatesByGroup(fileTemplates()).map(([group, ts]) =>
      submenu(`project.new.templates.${group}`, fileGroupName(group), [
        ...ts
          .slice(0, TEMPLATES_PER_GROUP)
          .map((t) =>
            menuItem(`project.new.template.${t.id}`, fileTemplateName(t), () => void startCreation("file", t.id)),
          ),
        ...(ts.length > TEMPLATES_PER_GROUP
          ? [menuItem(`project.new.templates.${group}.more`, text("files.menu.moreTemplates"), chooser)]
          : []),
      ]),
    ),
    menuItem("project.new.fromTemplate", text("files.menu.newFromTemplate"), chooser),
  ];
}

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

function contextMenu(rows: readonly Row[]): MenuItem[] {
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

// ---- Select In, File Path and the file manager ----

function fileManagerName(agent: string = navigator.userAgent): string {
  if (/Windows/i.test(agent)) return text("projectTree.fileManager.windows");
  if (/Mac OS X|Macintosh/i.test(agent)) return text("projectTree.fileManager.mac");
  return text("projectTree.fileManager.linux");
}

// A plugin may register the action that shows paths in the platform's file manager; it gets them
// as the context key "paths", one a line.
function revealInFileManager(paths: readonly string[]): void {
  const ran =
    isActionRegistered("project.revealInFileManager") &&
    runAction("project.revealInFileManager", "menu", { context: { paths: paths.join("\n") } });
  if (!ran)
    notifyWindow({
      level: "warning",
      title: text("projectTree.reveal.cannot", { fileManager: fileManagerName() }),
      body: text("projectTree.reveal.unavailable"),
    });
}

export function activeFilePath(): string | null {
  const a = activeEditor.get();
  // A document's path is absolute; a root-relative one is joined to its root.
  if (!a) return null;
  return a.ctx.path.startsWith("/") ? a.ctx.path : `${a.ctx.root.replace(/\/+$/, "")}/${a.ctx.path}`;
}

// Under the caret, else near the top centre. The menu is anchored there, so that the tree scrolling
// to a revealed row does not close it; only a scroll of what holds the caret does.
function popupPlace(): { x: number; y: number; anchor: Element } {
  const caret = document.activeElement?.closest(".cm-editor") ? document.querySelector(".cm-cursor") : null;
  const r = caret?.getBoundingClientRect();
  return r && caret
    ? { x: r.left, y: r.bottom, anchor: caret }
    : { x: Math.round(window.innerWidth / 2) - 100, y: 80, anchor: document.body };
}

// The New menu at the caret for the folder of `path` (the edited file): the tree takes the file as
// its lead, and what is made goes beside it.
export async function openNewMenuBeside(path: string): Promise<void> {
  const at = popupPlace();
  showToolWindow("project", false);
  await reveal(path, false);
  openPopup({ ...at, items: newMenu() });
}

// "Select In": for the active editor's file, else the tree's lead.
export function openSelectIn(): void {
  const path = activeFilePath() ?? treeState.get().lead;
  if (!path) return;
  openPopup({
    ...popupPlace(),
    label: text("projectTree.selectIn.title"),
    items: [
      menuItem("selectIn.projectView", text("projectTree.selectIn.projectView"), () => {
        showToolWindow("project", true);
        void reveal(path, true);
      }),
      ...(isActionRegistered("terminal.openAt")
        ? [menuItem("selectIn.terminal", text("projectTree.selectIn.terminal"), () => openTerminalIn(itemOf(path)))]
        : []),
      ...(isActionRegistered("project.revealInFileManager")
        ? [menuItem("selectIn.fileManager", fileManagerName(), () => revealInFileManager([path]))]
        : []),
    ],
  });
}

// "File Path": the path and each folder above it up to "/", each labelled with its last segment.
export function openFilePath(): void {
  const inTree = !!document.activeElement?.closest(".pt-tree");
  const path = (inTree ? treeState.get().lead : null) ?? activeFilePath();
  if (!path) return;
  const chain: string[] = [];
  for (let p = path; ; p = parentOf(p)) {
    chain.push(p);
    if (p === "/") break;
  }
  openPopup({
    ...popupPlace(),
    label: text("projectTree.filePath.title"),
    items: chain.map((p) =>
      menuItem(`filePath.${p}`, p === "/" ? "/" : p.slice(p.lastIndexOf("/") + 1), () => revealInFileManager([p])),
    ),
  });
}

// ---- the header ----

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

// ---- the inline creation ----

function NewItemField({
  parent,
  kind,
  template,
  level,
}: {
  parent: string;
  kind: "file" | "dir";
  template?: string;
  level: number;
}) {
  const [name, setName] = useState("");
  const done = useRef(false);
  const siblings = siblingsOf(parent);
  const folders = (treeState.get().listings.get(parent) ?? []).filter((e) => e.dir).map((e) => e.name);
  const made = templateOf(template);
  const typed = (n: string) => checkName(n, text, { nested: true, siblings, folders });
  // With a template, the file name it makes of the typed name is checked too.
  const checked = name === "" ? { error: null, warning: null } : typed(name);
  const check = made && name !== "" && !checked.error ? typed(fileNameFor(name, made)) : checked;
  const finish = (commit: boolean) => {
    if (done.current) return;
    if (commit && check.error) return;
    done.current = true;
    if (commit && name !== "") void commitCreation(name);
    else cancelCreation();
  };
  return (
    <div className="pt-new" style={{ paddingLeft: level * tokenPx("--tk-pt-indent", INDENT) + 22 }}>
      <Icon name={kind === "dir" ? "folder" : "file"} small />
      <input
        className="tk-input pt-new-input"
        autoFocus
        aria-label={text(kind === "dir" ? "projectTree.new.directoryName" : "projectTree.new.fileName")}
        value={name}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === "Enter") finish(true);
          if (e.key === "Escape") finish(false);
        }}
        onBlur={() => finish(!check.error)}
      />
      {(check.error || check.warning) && (
        <div className={cx("pt-new-note", check.error && "pt-new-error")} role={check.error ? "alert" : undefined}>
          {check.error ?? check.warning}
        </div>
      )}
    </div>
  );
}

// ---- the tree ----

function stateClass(state: string | null): string | undefined {
  return state ? `pt-state-${state.toLowerCase()}` : undefined;
}

// The speed search's row: the first of the best match of what was typed, -1 when none matches.
function bestMatch(rows: readonly Row[], typed: string): number {
  let best = -1;
  let bestRank = 0;
  rows.forEach((r, i) => {
    const k = matchRank(r.node.label, typed);
    if (k > bestRank) {
      bestRank = k;
      best = i;
    }
  });
  return best;
}

// Dragging rows: onto a folder of the tree moves them (copies with Alt), onto the editor area opens
// the files; Escape gives up. `moved` is set while a drag moved, so its release is no click.
function useTreeDrag(scroller: RefObject<HTMLDivElement | null>, s: TreeState, rows: readonly Row[]) {
  const drag = useRef<{ x: number; y: number; items: Item[]; active: boolean; copy: boolean } | null>(null);
  const moved = useRef(false);
  const onPointerDown = (e: PointerEvent, r: Row) => {
    moved.current = false;
    if (e.button !== 0 || r.node.placeholder || r.node.member || s.roots.some((x) => x.path === r.node.key)) return;
    const items = s.selected.has(r.node.key) ? selectedItems(s, rows) : [itemOfRow(r)];
    drag.current = { x: e.clientX, y: e.clientY, items, active: false, copy: false };
  };

  useEffect(() => {
    // The folder under the pointer, unless it is one of the dragged items or below one.
    const targetAt = (items: readonly Item[], x: number, y: number): string | null => {
      const row = document.elementFromPoint(x, y)?.closest<HTMLElement>(".pt-row");
      if (!row || !scroller.current?.contains(row)) return null;
      const folder = row.dataset.dir === "true" ? row.dataset.path! : parentOf(row.dataset.path!);
      return items.some((i) => within(folder, i.path)) ? null : folder;
    };
    const move = (e: globalThis.PointerEvent) => {
      const d = drag.current;
      if (!d) return;
      if (!d.active && Math.hypot(e.clientX - d.x, e.clientY - d.y) < DRAG_START_PX) return;
      d.active = true;
      moved.current = true;
      d.copy = e.altKey;
      const target = targetAt(d.items, e.clientX, e.clientY);
      if (treeState.get().dropTarget !== target) treeState.update((t) => ({ ...t, dropTarget: target }));
    };
    const up = (e: globalThis.PointerEvent) => {
      const d = drag.current;
      drag.current = null;
      if (!d?.active) return;
      const target = targetAt(d.items, e.clientX, e.clientY);
      treeState.update((t) => ({ ...t, dropTarget: null }));
      // Dropped on the editor area, the files open.
      if (!target && document.elementFromPoint(e.clientX, e.clientY)?.closest(".editor-area")) {
        for (const i of d.items) if (!i.dir) openFile(i.path);
        return;
      }
      if (!target) return;
      if (d.copy || e.altKey) openDialog({ kind: "copy", items: d.items, folder: target });
      else {
        const moving = d.items.filter((i) => parentOf(i.path) !== target);
        if (moving.length > 0) openDialog({ kind: "move", items: moving, toFolder: target });
      }
      setTimeout(() => (moved.current = false), 0);
    };
    const key = (e: globalThis.KeyboardEvent) => {
      if (e.key === "Escape" && drag.current?.active) {
        drag.current = null;
        treeState.update((t) => ({ ...t, dropTarget: null }));
      }
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    const offKey = listenForKeys(window, "keydown", key, true);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      offKey();
    };
  }, [scroller]);
  return { moved, onPointerDown };
}

export function ProjectTreeWindow() {
  useEffect(() => startTree(), []);
  const { s, rows } = useRows();
  // Rows and levels as the theme sizes them.
  const rowH = useTokenPx("--tk-pt-row-h", ROW_HEIGHT);
  const indent = useTokenPx("--tk-pt-indent", INDENT);
  const scroller = useRef<HTMLDivElement>(null);
  const [top, setTop] = useState(0);
  const [height, setHeight] = useState(600);
  const [typed, setTyped] = useState("");
  const { moved, onPointerDown } = useTreeDrag(scroller, s, rows);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => setHeight(el.clientHeight || 600);
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  // A reveal shows its node once it is drawn.
  useEffect(() => {
    const req = s.revealRequest;
    if (!req) return;
    const index = rows.findIndex((r) => r.node.chain.includes(req.path) || r.node.key === req.path);
    if (index < 0) return;
    const el = scroller.current;
    if (el) {
      const y = index * rowH;
      if (y < el.scrollTop || y + rowH > el.scrollTop + el.clientHeight)
        el.scrollTop = Math.max(0, y - el.clientHeight / 2);
      setTop(el.scrollTop);
      if (req.focus) el.focus();
    }
    select([rows[index].node.key], rows[index].node.key);
    revealDone(req.seq);
  }, [s.revealRequest, rows, rowH]);

  // Files shown open with their members (after a restore, or the option turned on) get their outline.
  useEffect(() => {
    if (!s.options.showMembers) return;
    for (const r of rows)
      if (r.expanded && !r.node.dir && !r.node.member && !s.outlines.has(r.node.path)) void readOutline(r.node.path);
  }, [rows, s.options.showMembers, s.outlines]);

  // Autoscroll from source: the active editor's file is revealed.
  useEffect(() => {
    if (!s.options.autoscrollFromSource) return;
    let last = "";
    return activeEditor.subscribe(() => {
      const path = activeFilePath();
      if (path && path !== last) void reveal((last = path), false);
    });
  }, [s.options.autoscrollFromSource]);

  // Files dropped from the desktop onto a folder are copied into it.
  useEffect(
    () =>
      onFileDrop((paths, position) => {
        if (paths.length === 0 || !position) return;
        const el = document.elementFromPoint(position.x, position.y);
        const row = el?.closest<HTMLElement>(".pt-row");
        if (!row || !scroller.current?.contains(row)) return;
        const folder = row.dataset.dir === "true" ? row.dataset.path! : parentOf(row.dataset.path!);
        void copyItems(
          paths.map((p) => ({ path: p, dir: false })),
          folder,
        );
      }),
    [],
  );

  const first = Math.max(0, Math.floor(top / rowH) - 10);
  const last = Math.min(rows.length, Math.ceil((top + height) / rowH) + 10);
  const visible = rows.slice(first, last);

  const rank = useMemo(() => {
    if (typed === "") return null;
    return new Map(rows.map((r) => [r.node.key, matchRank(r.node.label, typed)]));
  }, [rows, typed]);

  const indexOfKey = (k: string | null) => rows.findIndex((r) => r.node.key === k);

  const focusRow = (index: number) => {
    const r = rows[Math.max(0, Math.min(rows.length - 1, index))];
    if (!r) return;
    select([r.node.key], r.node.key);
    const el = scroller.current;
    if (el) {
      const y = rows.indexOf(r) * rowH;
      if (y < el.scrollTop) el.scrollTop = y;
      else if (y + rowH > el.scrollTop + el.clientHeight) el.scrollTop = y + rowH - el.clientHeight;
    }
  };

  const activate = (r: Row) => {
    if (r.node.dir) toggleFolder(r.node.chain);
    else if (r.node.member) openFile(r.node.path, false, r.node.member);
    else openFile(r.node.path);
  };

  const onClick = (e: React.MouseEvent, r: Row) => {
    if (e.button !== 0 || moved.current) return;
    if (e.ctrlKey || e.metaKey) {
      const next = new Set(s.selected);
      if (next.has(r.node.key)) next.delete(r.node.key);
      else next.add(r.node.key);
      select([...next], r.node.key);
      return;
    }
    if (e.shiftKey && s.lead) {
      const a = indexOfKey(s.lead);
      const b = rows.indexOf(r);
      const [lo, hi] = a < b ? [a, b] : [b, a];
      select(
        rows.slice(lo, hi + 1).map((x) => x.node.key),
        s.lead,
      );
      return;
    }
    select([r.node.key], r.node.key);
    if (e.detail > 1 && !(r.node.dir && s.options.singleClickExpand && e.detail % 2 === 1)) return;
    if (r.node.dir && s.options.singleClickExpand) toggleFolder(r.node.chain);
    else if (!r.node.dir && (s.options.singleClickOpen || s.options.previewTab))
      openFile(r.node.path, !s.options.singleClickOpen);
    else if (!r.node.dir && s.options.autoscrollToSource) openFile(r.node.path, s.options.previewTab);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.target instanceof HTMLInputElement) return;
    const stroke = strokeOfEvent(e.nativeEvent);
    if (stroke) {
      const keymap = currentKeymap.get();
      const id = KEY_ACTIONS.find((a) => chordsOfAction(keymap, a).includes(stroke));
      if (id && runTreeAction(id, rows)) {
        e.preventDefault();
        e.stopPropagation();
        return;
      }
    }
    const at = indexOfKey(s.lead);
    const lead = rows[at];
    const handled = (() => {
      switch (e.key) {
        case "ArrowDown":
          if (rank) {
            const next = rows.findIndex((r, i) => i > at && (rank.get(r.node.key) ?? 0) > 0);
            if (next >= 0) focusRow(next);
          } else focusRow(at + 1);
          return true;
        case "ArrowUp":
          if (rank) {
            let prev = -1;
            rows.forEach((r, i) => {
              if (i < at && (rank.get(r.node.key) ?? 0) > 0) prev = i;
            });
            if (prev >= 0) focusRow(prev);
          } else focusRow(at < 0 ? 0 : at - 1);
          return true;
        case "ArrowRight":
          if (lead?.expandable && !lead.expanded) toggleRow(lead);
          else focusRow(at + 1);
          return true;
        case "ArrowLeft":
          if (lead?.expandable && lead.expanded) toggleRow(lead);
          else if (lead) {
            const parent = rows.findIndex((r) => r.node.key === parentOf(lead.node.chain[0]));
            if (parent >= 0) focusRow(parent);
          }
          return true;
        case "Enter":
          if (lead) activate(lead);
          setTyped("");
          return true;
        case "Escape":
          if (typed === "") return false;
          setTyped("");
          return true;
        case "Backspace":
          if (typed === "") return false;
          setTyped(typed.slice(0, -1));
          return true;
        default:
          if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) {
            const next = typed + e.key;
            setTyped(next);
            const best = bestMatch(rows, next);
            if (best >= 0) focusRow(best);
            return true;
          }
          return false;
      }
    })();
    if (handled) {
      e.preventDefault();
      e.stopPropagation();
    }
  };

  const view = text(`projectTree.view.${s.mode}`);
  const cutPaths = s.clipboard?.cut ? s.clipboard.paths : [];

  return (
    <div
      ref={scroller}
      className="pt-tree"
      role="tree"
      aria-label={text("projectTree.label")}
      aria-multiselectable
      tabIndex={0}
      onFocus={() => setContextKey("projectViewFocus", true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setContextKey("projectViewFocus", false);
      }}
      onScroll={(e) => setTop(e.currentTarget.scrollTop)}
      onKeyDown={onKeyDown}
      onContextMenu={(e) => {
        e.preventDefault();
        openPopup({ x: e.clientX, y: e.clientY, items: contextMenu(rows) });
      }}
    >
      {rows.length === 0 ? (
        <div className="pt-empty">{text("projectTree.nothing", { view })}</div>
      ) : (
        <div style={{ height: rows.length * rowH, position: "relative", minWidth: "100%", width: "max-content" }}>
          {visible.map((r, i) => {
            const index = first + i;
            const n = r.node;
            const style = { top: index * rowH, height: rowH };
            if (n.placeholder && s.editing)
              return (
                <div key={n.key} className="pt-row pt-placeholder" style={style}>
                  <NewItemField
                    parent={s.editing.parent}
                    kind={s.editing.nodeKind}
                    template={s.editing.template}
                    level={r.level}
                  />
                </div>
              );
            const isRoot = r.level === 0;
            const match = rank?.get(n.key) ?? 0;
            const loading = n.dir && r.expanded && !isListMode(s.mode) && !s.listings.has(n.path);
            return (
              <div
                key={n.key}
                role="treeitem"
                aria-level={r.level + 1}
                aria-expanded={r.expandable ? r.expanded : undefined}
                aria-selected={s.selected.has(n.key)}
                aria-label={n.label}
                data-key={n.key}
                data-path={n.path}
                data-dir={n.dir ? "true" : "false"}
                data-ignored={n.ignored ? "true" : undefined}
                data-special={n.entry?.special ?? undefined}
                data-state={n.entry?.state ?? undefined}
                className={cx(
                  "pt-row",
                  isRoot && "pt-root",
                  s.selected.has(n.key) && "pt-selected",
                  n.ignored && "pt-ignored",
                  stateClass(n.entry?.state ?? null),
                  cutPaths.some((p) => within(n.path, p)) && "pt-cut",
                  s.dropTarget === n.path && "pt-drop",
                  match > 0 && "pt-match",
                )}
                style={{ ...style, paddingLeft: r.level * indent + 4 }}
                onPointerDown={(e) => onPointerDown(e, r)}
                onClick={(e) => onClick(e, r)}
                onDoubleClick={() => activate(r)}
                onContextMenu={() => {
                  if (!s.selected.has(n.key)) select([n.key], n.key);
                }}
              >
                <span
                  className="pt-twisty"
                  onClick={(e) => {
                    e.stopPropagation();
                    if (r.expandable) toggleRow(r);
                  }}
                >
                  {r.expandable ? <Icon name="chevron" small rotate={r.expanded ? 90 : undefined} /> : null}
                </span>
                <Icon name={isRoot ? "project" : n.dir ? "folder" : n.member ? "edit" : "file"} small />
                <span className="pt-label">{n.label}</span>
                {n.entry?.special && (
                  <span className="pt-detail pt-special">{text(`projectTree.special.${n.entry.special}`)}</span>
                )}
                {isRoot && rootOf(s.roots, n.path)?.detail && (
                  <span className="pt-detail">{rootOf(s.roots, n.path)?.detail}</span>
                )}
                {loading && <span className="pt-detail">{text("projectTree.loading")}</span>}
              </div>
            );
          })}
        </div>
      )}
      {typed !== "" && <div className="pt-search">{typed}</div>}
    </div>
  );
}
