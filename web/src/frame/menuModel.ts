// The menu bar's model: menus of items built from what the window knows, with the items and menus
// the areas contribute in their places. An item whose feature has no handler in this window is shown
// disabled.
import { contributedItems, contributedMenus, menuItem as item, SEPARATOR as SEP, submenu, type Menu, type MenuItem } from "../floor/menus";
import { text } from "../i18n";

export type { Menu, MenuItem };

export interface MenuProject {
  id: string;
  name: string;
  root?: string;
}

export interface MenuAction {
  id: string;
  title: string;
  chord?: string;
  menu?: "file" | "view";
  enabled?: () => boolean;
}

export interface MenuState {
  projectId: string | null;
  // The projects open in any window (for Close Project).
  openProjects: MenuProject[];
  // Every project the back end lists.
  listedProjects: number;
  recent: MenuProject[];
  home: string | null;
  threads: number;
  activeThread: string | null;
  importOpen: boolean;
  buildRunning: boolean;
  chainRunning: boolean;
  theme: "light" | "dark";
  mac: boolean;
  // The registered actions; those that name a menu are listed in it.
  actions?: readonly MenuAction[];
  // Why the focused thread's working tree cannot be reset (a catalog key), or null when it can.
  resetBlocked?: string | null;
  // The role sets the focused project offers, and whether a development is selected to launch into.
  launchSets?: readonly { id: string; name: string }[];
  developmentSelected?: boolean;
}

// What this window can do from its menus. Absent means the feature is not in this window yet.
export interface MenuHandlers {
  newWindow?: () => void;
  newProject?: () => void;
  newProjectFromRepository?: () => void;
  newDevelopment?: () => void;
  newLaunch?: (setId: string) => void;
  openProject?: () => void;
  openRecent?: (project: MenuProject) => void;
  importQuorrel?: () => void;
  orphanWorktrees?: () => void;
  manageProjects?: () => void;
  newThread?: () => void;
  manageThreads?: () => void;
  projectSettings?: () => void;
  forgeSettings?: () => void;
  manageIdeSettings?: () => void;
  newProjectsSetup?: () => void;
  mobileAccess?: () => void;
  closeProject?: (project: MenuProject) => void;
  renameProject?: () => void;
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
  agentProfiles?: () => void;
  resetWorktree?: () => void;
  about?: () => void;
}

export type EditCommand =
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

export const RECENT_LIMIT = 10;

// The path with the home folder shown as "~".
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
  const closeItem: MenuItem =
    s.openProjects.length === 0
      ? item("file.closeProject", text("menu.file.closeProject"), undefined, { disabled: true })
      : s.openProjects.length === 1
        ? item(
            "file.closeProject",
            text("menu.file.closeProjectNamed", { name: s.openProjects[0].name }),
            h.closeProject && (() => h.closeProject!(s.openProjects[0])),
          )
        : submenu(
            "file.closeProject",
            text("menu.file.closeProject"),
            s.openProjects.map((p) => item(`file.closeProject.${p.id}`, p.name, h.closeProject && (() => h.closeProject!(p)))),
          );
  return {
    id: "file",
    label: text("menu.file"),
    items: [
      item("file.newWindow", text("menu.file.newWindow"), h.newWindow),
      submenu("file.new", text("menu.file.new"), [
        item("file.newProject", text("menu.file.newProject"), h.newProject),
        item("file.newProjectFromRepository", text("menu.file.newProjectFromRepository"), h.newProjectFromRepository),
        item("file.newDevelopment", text("menu.file.newDevelopment"), h.newDevelopment, { disabled: !hasProject }),
        ...(s.launchSets ?? []).map((set) =>
          s.developmentSelected
            ? item(`file.newLaunch.${set.id}`, text("menu.file.newLaunch", { set: set.name }), h.newLaunch && (() => h.newLaunch!(set.id)))
            : item(`file.newLaunch.${set.id}`, text("menu.file.newLaunchNoDevelopment"), undefined, { disabled: true }),
        ),
      ]),
      item("file.openProject", text("menu.file.openProject"), h.openProject),
      item("file.importQuorrel", text("menu.file.importQuorrel"), h.importQuorrel, { disabled: s.importOpen }),
      s.listedProjects > 0
        ? item("file.orphanWorktrees", text("menu.file.orphanWorktrees"), h.orphanWorktrees)
        : item(
            "file.orphanWorktrees",
            `${text("menu.file.orphanWorktreesBlocked")} (${text("orphans.whyNoProject")})`,
            undefined,
            { disabled: true },
          ),
      submenu("file.openRecent", text("menu.file.openRecent"), [
        ...recentItems,
        SEP,
        item("file.manageProjects", text("menu.file.manageProjects"), h.manageProjects),
      ]),
      SEP,
      submenu("thread", text("menu.thread"), [
        item("thread.new", text("menu.thread.new"), h.newThread),
        item("thread.manage", text("menu.thread.manage"), h.manageThreads, { disabled: s.threads === 0 }),
      ]),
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
      item("file.manageIdeSettings", text("menu.file.manageIdeSettings"), h.manageIdeSettings),
      item("file.newProjectsSetup", text("menu.file.newProjectsSetup"), h.newProjectsSetup),
      item("file.mobileAccess", text("mobileAccess.menu"), h.mobileAccess),
      SEP,
      closeItem,
      item("file.renameProject", text("menu.file.renameProject"), h.renameProject, { disabled: !hasProject }),
      SEP,
      item("file.exit", text("menu.file.exit"), h.exit),
    ],
  };
}

function editMenu(s: MenuState, h: MenuHandlers): Menu {
  const mod = s.mac ? "Meta" : "Ctrl";
  const basic = new Set<EditCommand>(["undo", "redo", "cut", "copy", "paste", "selectAll"]);
  const edit = (id: EditCommand, key: string, shortcut?: string) => {
    const run = basic.has(id) ? h.edit : h.editorCommand;
    return item(`edit.${id}`, text(key), run && (() => run(id)), shortcut ? { shortcut } : {});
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
  return {
    id: "governance",
    label: text("menu.governance"),
    items: [
      item("governance.modelAndTasks", text("menu.governance.modelAndTasks"), h.governanceModel, { disabled: noThread }),
      noThread
        ? item(
            "governance.refresh",
            text("menu.governance.refreshBlocked", { reason: text("menu.governance.reasonNoThread") }),
            undefined,
            { disabled: true },
          )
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
      item("view.project", text("menu.view.project"), h.viewProject, { checked: false }),
      ...contributedItems("view", "windows"),
      SEP,
      ...registryItems(s, h, "view"),
      item("view.theme.dark", text("menu.view.darkTheme"), h.setTheme && (() => h.setTheme!(s.theme === "dark" ? "light" : "dark")), {
        checked: s.theme === "dark",
      }),
    ],
  };
}

function actionItem(s: MenuState, h: MenuHandlers, actionId: string, labelKey: string, extraDisabled = false): MenuItem {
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
  const noThread = s.activeThread === null;
  const reason = text("menu.run.reasonNoThread");
  return {
    id: "run",
    label: text("menu.run"),
    items: [
      actionItem(s, h, "run.run", "run.run"),
      actionItem(s, h, "run.stop", "run.stop"),
      actionItem(s, h, "run.chooseConfig", "menu.run.chooseConfig"),
      actionItem(s, h, "run.runAnything", "run.runAnything"),
      actionItem(s, h, "run.editConfigs", "run.editConfigs"),
      SEP,
      noThread
        ? item("run.drovikProfiles", text("menu.run.drovikProfilesBlocked", { reason }), undefined, { disabled: true })
        : item("run.drovikProfiles", text("menu.run.drovikProfiles"), undefined),
      SEP,
      noThread
        ? item("run.chain", text("menu.run.chainBlocked", { reason }), undefined, { disabled: true })
        : item("run.chain", text("menu.run.chain"), undefined),
      item("run.chainStop", text("menu.run.chainStop"), undefined, { disabled: !s.chainRunning }),
      SEP,
      noThread || s.resetBlocked
        ? item("run.reset", text("menu.run.resetBlocked", { reason: noThread ? reason : text(s.resetBlocked!) }), undefined, {
            disabled: true,
          })
        : item("run.reset", text("menu.run.reset"), h.resetWorktree),
    ],
  };
}

function agentsMenu(h: MenuHandlers): Menu {
  return {
    id: "agents",
    label: text("menu.agents"),
    items: [
      item("agents.profiles", text("menu.agents.profiles"), h.agentProfiles),
      ...contributedItems("agents", "profiles"),
      SEP,
      ...contributedItems("agents", "mcp"),
    ],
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

export function buildMenus(s: MenuState, h: MenuHandlers): Menu[] {
  return [
    fileMenu(s, h),
    editMenu(s, h),
    governanceMenu(s, h),
    viewMenu(s, h),
    buildMenu(s, h),
    runMenu(s, h),
    ...contributedMenus("run"),
    agentsMenu(h),
    helpMenu(h),
  ].map((m) => ({ ...m, items: tidy(m.items) }));
}

// Finds an item by id anywhere in the menus (submenus included).
export function findItem(menus: readonly Menu[], id: string): Extract<MenuItem, { kind: "item" }> | undefined {
  const walk = (items: readonly MenuItem[]): Extract<MenuItem, { kind: "item" }> | undefined => {
    for (const it of items) {
      if (it.kind !== "item") continue;
      if (it.id === id) return it;
      const sub = it.items && walk(it.items);
      if (sub) return sub;
    }
    return undefined;
  };
  for (const m of menus) {
    const found = walk(m.items);
    if (found) return found;
  }
  return undefined;
}
