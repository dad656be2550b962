// The menu bar's model: menus of items built from what the window knows, with the items and menus
// the areas contribute in their places. An item whose feature has no handler in this window is shown
// disabled.
import {
  contributedItems,
  contributedMenu,
  contributedMenuHeads,
  findItem,
  menuItem as item,
  SEPARATOR as SEP,
  submenu,
  type Menu,
  type MenuItem,
} from "../floor/menus";
import { text } from "../i18n";
import type { MenuProject } from "../projects/menus";

/** @testOnly */
export { findItem };
export type { MenuItem };

interface MenuAction {
  id: string;
  title: string;
  chord?: string;
  menu?: "file" | "view";
  enabled?: () => boolean;
}

export interface MenuState {
  projectId: string | null;
  // The window's project among them names File › Project Settings.
  openProjects: MenuProject[];
  recent: MenuProject[];
  home: string | null;
  activeThread: string | null;
  importOpen: boolean;
  buildRunning: boolean;
  // A governance refresh of the active thread is under way.
  refreshing?: boolean;
  theme: "light" | "dark";
  mac: boolean;
  // The Project tool window is shown (View › Project is checked).
  projectWindowShown?: boolean;
  // The registered actions; those that name a menu are listed in it.
  actions?: readonly MenuAction[];
}

// What this window can do from its menus. Absent means the feature is not in this window yet.
export interface MenuHandlers {
  newProject?: () => void;
  newProjectFromRepository?: () => void;
  openProject?: () => void;
  openRecent?: (project: MenuProject) => void;
  importQuorrel?: () => void;
  manageProjects?: () => void;
  projectSettings?: () => void;
  forgeSettings?: () => void;
  newProjectsSetup?: () => void;
  exit?: () => void;
  // Undo, redo and the clipboard commands on the focused element.
  edit?: (id: EditCommand) => void;
  // The editor's own commands (find, usages, column mode...).
  editorCommand?: (id: EditCommand) => void;
  governanceModel?: () => void;
  governanceRefresh?: () => void;
  viewProject?: () => void;
  setTheme?: (theme: "light" | "dark") => void;
  runAction?: (actionId: string) => void;
  about?: () => void;
}

type EditCommand =
  | "undo"
  | "redo"
  | "cut"
  | "copy"
  | "paste"
  | "pasteFromHistory"
  | "pasteSimple"
  | "selectAll"
  | "find"
  | "replace"
  | "findUsages"
  | "showUsages"
  | "copyReference"
  | "columnMode";

// The registered action each of the editor's Edit commands runs.
export const EDITOR_ACTIONS: Record<
  Exclude<EditCommand, "undo" | "redo" | "cut" | "copy" | "paste" | "selectAll">,
  string
> = {
  pasteFromHistory: "PasteMultiple",
  pasteSimple: "EditorPasteSimple",
  find: "Find",
  replace: "Replace",
  findUsages: "FindUsages",
  showUsages: "ShowUsages",
  copyReference: "CopyReference",
  columnMode: "EditorToggleColumnMode",
};

const RECENT_LIMIT = 10;

// The path with the home folder shown as "~".
/** @testOnly */
export function tildePath(path: string, home: string | null): string {
  if (!home) return path;
  const h = home.endsWith("/") && home.length > 1 ? home.slice(0, -1) : home;
  if (path === h) return "~";
  if (path.startsWith(`${h}/`)) return `~${path.slice(h.length)}`;
  return path;
}

function registryItems(s: MenuState, h: MenuHandlers, menu: "file" | "view"): MenuItem[] {
  return (s.actions ?? [])
    .filter((a) => a.menu === menu)
    .map((a) =>
      item(a.id, a.title, h.runAction && (() => h.runAction!(a.id)), {
        disabled: a.enabled ? !a.enabled() : false,
        ...(a.chord ? { shortcut: a.chord } : {}),
      }),
    );
}

// A registered action by its own title, under an id of its own so the File menu may list it twice.
function actionEntry(s: MenuState, h: MenuHandlers, actionId: string): MenuItem {
  const action = (s.actions ?? []).find((a) => a.id === actionId);
  return item(
    `file.manageIdeSettings.${actionId}`,
    action?.title ?? actionId,
    action && h.runAction && (() => h.runAction!(actionId)),
    {
      disabled: action?.enabled ? !action.enabled() : false,
    },
  );
}

function fileMenu(s: MenuState, h: MenuHandlers): Menu {
  const hasProject = s.projectId !== null;
  const project = s.openProjects.find((p) => p.id === s.projectId) ?? null;
  const recent = s.recent.slice(0, RECENT_LIMIT);
  const recentItems: MenuItem[] =
    recent.length > 0
      ? recent.map((p) =>
          item(
            `file.openRecent.${p.id}`,
            text("menu.file.openRecentEntry", { name: p.name, path: tildePath(p.root ?? "", s.home) }),
            h.openRecent && (() => h.openRecent!(p)),
          ),
        )
      : [item("file.openRecentNone", text("menu.file.openRecentNone"), undefined, { disabled: true })];
  return {
    id: "file",
    label: text("menu.file"),
    items: [
      ...contributedItems("file", "window"),
      submenu("file.new", text("menu.file.new"), [
        item("file.newProject", text("menu.file.newProject"), h.newProject),
        item("file.newProjectFromRepository", text("menu.file.newProjectFromRepository"), h.newProjectFromRepository),
        ...contributedItems("file", "new"),
      ]),
      item("file.openProject", text("menu.file.openProject"), h.openProject),
      item("file.importQuorrel", text("menu.file.importQuorrel"), h.importQuorrel, { disabled: s.importOpen }),
      ...contributedItems("file", "projects"),
      submenu("file.openRecent", text("menu.file.openRecent"), [
        ...recentItems,
        SEP,
        item("file.manageProjects", text("menu.file.manageProjects"), h.manageProjects),
      ]),
      SEP,
      ...contributedItems("file", "thread"),
      SEP,
      ...registryItems(s, h, "file"),
      SEP,
      item(
        "file.projectSettings",
        project ? text("project.settingsOf", { name: project.name }) : text("project.settings"),
        h.projectSettings,
        { disabled: !hasProject },
      ),
      item("file.forgeSettings", text("menu.file.forgeSettings"), h.forgeSettings),
      // The settings' export and import, which the settings area registers.
      submenu("file.manageIdeSettings", text("menu.file.manageIdeSettings"), [
        actionEntry(s, h, "file.exportSettings"),
        actionEntry(s, h, "file.importSettings"),
      ]),
      item("file.newProjectsSetup", text("menu.file.newProjectsSetup"), h.newProjectsSetup),
      ...contributedItems("file", "settings"),
      SEP,
      ...contributedItems("file", "close"),
      SEP,
      item("file.exit", text("menu.file.exit"), h.exit),
    ],
  };
}

function editMenu(s: MenuState, h: MenuHandlers): Menu {
  const mod = s.mac ? "Meta" : "Ctrl";
  const basic = new Set<EditCommand>(["undo", "redo", "cut", "copy", "paste", "selectAll"]);
  // The editor's commands wait for their registered action to be able to run (an editor, writable).
  const waits = (id: EditCommand) => {
    if (basic.has(id) || s.actions === undefined) return false;
    const action = s.actions.find((a) => a.id === EDITOR_ACTIONS[id as keyof typeof EDITOR_ACTIONS]);
    return !action || (action.enabled ? !action.enabled() : false);
  };
  const edit = (id: EditCommand, key: string, shortcut?: string) => {
    const run = basic.has(id) ? h.edit : h.editorCommand;
    return item(`edit.${id}`, text(key), run && (() => run(id)), {
      disabled: waits(id),
      ...(shortcut ? { shortcut } : {}),
    });
  };
  return {
    id: "edit",
    label: text("menu.edit"),
    items: [
      edit("undo", "menu.edit.undo"),
      edit("redo", "menu.edit.redo"),
      SEP,
      edit("cut", "menu.edit.cut", `${mod}+X`),
      edit("copy", "menu.edit.copy", `${mod}+C`),
      edit("paste", "menu.edit.paste", `${mod}+V`),
      edit("pasteFromHistory", "menu.edit.pasteFromHistory"),
      edit("pasteSimple", "menu.edit.pasteSimple"),
      edit("selectAll", "menu.edit.selectAll", `${mod}+A`),
      SEP,
      submenu("edit.findGroup", text("menu.edit.findGroup"), [
        edit("find", "menu.edit.find"),
        edit("replace", "menu.edit.replace"),
        edit("findUsages", "menu.edit.findUsages"),
        edit("showUsages", "menu.edit.showUsages"),
      ]),
      SEP,
      edit("copyReference", "menu.edit.copyReference"),
      SEP,
      edit("columnMode", "menu.edit.columnMode"),
    ],
  };
}

function governanceMenu(s: MenuState, h: MenuHandlers): Menu {
  const noThread = s.activeThread === null;
  const blocked = noThread
    ? "menu.governance.reasonNoThread"
    : s.refreshing
      ? "menu.governance.reasonRefreshing"
      : null;
  return {
    id: "governance",
    label: text("menu.governance"),
    items: [
      item("governance.modelAndTasks", text("menu.governance.modelAndTasks"), h.governanceModel, {
        disabled: noThread,
      }),
      blocked
        ? item("governance.refresh", text("menu.governance.refreshBlocked", { reason: text(blocked) }), undefined, {
            disabled: true,
          })
        : item("governance.refresh", text("menu.governance.refresh"), h.governanceRefresh),
    ],
  };
}

function viewMenu(s: MenuState, h: MenuHandlers): Menu {
  return {
    id: "view",
    label: text("menu.view"),
    items: [
      ...contributedItems("view", "stage"),
      SEP,
      item("view.project", text("menu.view.project"), h.viewProject, { checked: s.projectWindowShown === true }),
      ...contributedItems("view", "windows"),
      SEP,
      ...registryItems(s, h, "view"),
      item(
        "view.theme.dark",
        text("menu.view.darkTheme"),
        h.setTheme && (() => h.setTheme!(s.theme === "dark" ? "light" : "dark")),
        {
          checked: s.theme === "dark",
        },
      ),
    ],
  };
}

function actionItem(
  s: MenuState,
  h: MenuHandlers,
  actionId: string,
  labelKey: string,
  extraDisabled = false,
): MenuItem {
  return item(actionId, text(labelKey), h.runAction && (() => h.runAction!(actionId)), {
    disabled: s.activeThread === null || extraDisabled,
  });
}

function buildMenu(s: MenuState, h: MenuHandlers): Menu {
  return {
    id: "build",
    label: text("menu.build"),
    items: [
      actionItem(s, h, "build.buildProject", "build.buildProject"),
      actionItem(s, h, "build.rebuildProject", "build.rebuildProject"),
      actionItem(s, h, "build.stop", "build.stop", !s.buildRunning),
    ],
  };
}

function runMenu(s: MenuState, h: MenuHandlers): Menu {
  return {
    id: "run",
    label: text("menu.run"),
    items: [
      actionItem(s, h, "run.run", "run.run"),
      actionItem(s, h, "run.debug", "run.debug"),
      actionItem(s, h, "run.stop", "run.stop"),
      actionItem(s, h, "run.chooseConfig", "menu.run.chooseConfig"),
      actionItem(s, h, "run.runAnything", "run.runAnything"),
      actionItem(s, h, "run.editConfigs", "run.editConfigs"),
      SEP,
      ...contributedItems("run", "reset"),
    ],
  };
}

function agentsMenu(): Menu {
  return {
    id: "agents",
    label: text("menu.agents"),
    items: [...contributedItems("agents", "profiles"), SEP, ...contributedItems("agents", "mcp")],
  };
}

function helpMenu(h: MenuHandlers): Menu {
  return { id: "help", label: text("menu.help"), items: [item("help.about", text("about.title"), h.about)] };
}

// No separator at either end of a menu, nor two in a row.
function tidy(items: MenuItem[]): MenuItem[] {
  const out: MenuItem[] = [];
  for (const it of items) {
    if (it.kind === "separator" && (out.length === 0 || out[out.length - 1].kind === "separator")) continue;
    out.push(it.kind === "item" && it.items ? { ...it, items: tidy(it.items) } : it);
  }
  while (out.length > 0 && out[out.length - 1].kind === "separator") out.pop();
  return out;
}

// The frame's own menus, each by its title and what builds its items.
const FRAME_MENUS: readonly { id: string; label: string; build: (s: MenuState, h: MenuHandlers) => Menu }[] = [
  { id: "file", label: "menu.file", build: fileMenu },
  { id: "edit", label: "menu.edit", build: editMenu },
  { id: "governance", label: "menu.governance", build: governanceMenu },
  { id: "view", label: "menu.view", build: viewMenu },
  { id: "build", label: "menu.build", build: buildMenu },
  { id: "run", label: "menu.run", build: runMenu },
  { id: "agents", label: "menu.agents", build: agentsMenu },
  { id: "help", label: "menu.help", build: (_s, h) => helpMenu(h) },
];

interface MenuHead {
  id: string;
  label: string;
}

// The menu bar's titles in their order, without building any menu's items: the bar draws only these
// and builds a menu when it opens.
export function menuHeads(): MenuHead[] {
  // Each area's menu right after the frame's menu it names.
  return FRAME_MENUS.flatMap((m) => [{ id: m.id, label: text(m.label) }, ...contributedMenuHeads(m.id)]);
}

// One menu of the bar, its items built now from the window's state.
export function buildMenuOf(id: string, s: MenuState, h: MenuHandlers): Menu | undefined {
  const menu = FRAME_MENUS.find((m) => m.id === id)?.build(s, h) ?? contributedMenu(id);
  return menu && { ...menu, items: tidy(menu.items) };
}

/** @testOnly */
export function buildMenus(s: MenuState, h: MenuHandlers): Menu[] {
  return menuHeads().flatMap((head) => buildMenuOf(head.id, s, h) ?? []);
}
