// The menu bar's model: menus of items built from what the window knows. An item whose feature
// has no handler in this window is shown disabled.
import { text } from "../i18n";

import type { Menu, MenuItem } from "../floor/menus";
import type { VcsWindowTarget } from "../vcs/VcsWindows";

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
  mcpRunning: boolean;
  // A switch call is in flight: the entry waits for its answer.
  mcpPending?: boolean;
  // Developments with open questions, in order, for View › Pending Questions.
  pendingQuestions?: readonly { id: string; name: string; count: number }[];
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
  viewRequests?: () => void;
  pendingQuestions?: (developmentId: string) => void;
  viewConversations?: () => void;
  viewAppTasks?: () => void;
  viewProject?: () => void;
  viewSettings?: () => void;
  viewAppLog?: () => void;
  setTheme?: (theme: "light" | "dark") => void;
  runAction?: (actionId: string) => void;
  agentProfiles?: () => void;
  restoreMissingProfiles?: () => void;
  mcpToggle?: () => void;
  resetWorktree?: () => void;
  // The Commit and Git windows.
  openVcsWindow?: (target: VcsWindowTarget) => void;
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

const SEP: MenuItem = { kind: "separator" };

function item(
  id: string,
  label: string,
  run: (() => void) | undefined,
  extra: { disabled?: boolean; checked?: boolean; shortcut?: string; items?: MenuItem[] } = {},
): MenuItem {
  const { disabled = false, ...rest } = extra;
  const hasSub = rest.items !== undefined;
  return { kind: "item", id, label, run, disabled: disabled || (!hasSub && !run), ...rest };
}

function submenu(id: string, label: string, items: MenuItem[], disabled = false): MenuItem {
  return { kind: "item", id, label, items, disabled };
}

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
  const noThread = s.activeThread === null;
  return {
    id: "view",
    label: text("menu.view"),
    items: [
      item("view.requests", text("menu.view.requests"), h.viewRequests, { disabled: noThread }),
      item("view.conversations", text("menu.view.conversations"), h.viewConversations, { disabled: noThread }),
      item("view.appTasks", text("menu.view.appTasks"), h.viewAppTasks),
      SEP,
      item("view.project", text("menu.view.project"), h.viewProject, { checked: false }),
      submenu(
        "view.pendingQuestions",
        text("menu.view.pendingQuestions"),
        s.pendingQuestions && s.pendingQuestions.length > 0
          ? s.pendingQuestions.map((g) =>
              item(`view.pendingQuestions.${g.id}`, text("menu.view.pendingQuestions.child", { name: g.name, n: g.count }), h.pendingQuestions && (() => h.pendingQuestions!(g.id))),
            )
          : [item("view.pendingQuestions.none", text("menu.view.pendingQuestions.none"), undefined, { disabled: true })],
      ),
      item("view.settings", text("menu.view.settings"), h.viewSettings),
      item("view.appLog", text("log.open"), h.viewAppLog),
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

// The Git menu: each entry runs a registered action and is disabled when the action is (or is not
// registered in this window).
export const GIT_MENU: readonly (readonly [string, string] | "-" | { sub: string; items: readonly (readonly [string, string])[] })[] = [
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

function gitMenu(s: MenuState, h: MenuHandlers): Menu {
  const byId = new Map((s.actions ?? []).map((a) => [a.id, a]));
  const entry = ([id, key]: readonly [string, string]): MenuItem => {
    const action = byId.get(id);
    const enabled = action !== undefined && (action.enabled?.() ?? true);
    return item(id, text(key), h.runAction && (() => h.runAction!(id)), {
      disabled: !enabled,
      ...(action?.chord ? { shortcut: action.chord } : {}),
    });
  };
  return {
    id: "git",
    label: text("menu.git"),
    items: GIT_MENU.map((e) => {
      if (e === "-") return SEP;
      if ("sub" in e) {
        const items = e.items.map(entry);
        return submenu(e.sub, text(e.sub), items, items.every((i) => i.kind === "item" && i.disabled));
      }
      return entry(e);
    }),
  };
}

function agentsMenu(s: MenuState, h: MenuHandlers): Menu {
  return {
    id: "agents",
    label: text("menu.agents"),
    items: [
      item("agents.profiles", text("menu.agents.profiles"), h.agentProfiles),
      item("agents.restoreMissing", text("menu.agents.restoreMissing"), h.restoreMissingProfiles),
      SEP,
      item("agents.mcp", text(s.mcpRunning ? "menu.agents.mcpStop" : "menu.agents.mcpStart"), h.mcpToggle, {
        disabled: s.mcpPending === true,
      }),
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
    gitMenu(s, h),
    agentsMenu(s, h),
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
