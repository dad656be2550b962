// What the frame's own menu items do; the areas' items run what their areas register.
import { runAction } from "../floor/actions";
import { toolWindowOps } from "../toolwindows/store";
import { changeView, currentView, withTheme } from "../view";
import { startExit } from "./closing";
import { openDialog } from "./dialogs";
import { applyEdit } from "./editCommands";
import { EDITOR_ACTIONS, type MenuHandlers } from "./menuModel";
import { openFolder, pickAndOpen } from "./open";
import { FORGE_PAGE, openSettingsPage, PROJECT_PAGE } from "./settingsPage";

export const frameHandlers: MenuHandlers = {
  exit: startExit,
  edit: (id) => applyEdit(id),
  editorCommand: (id) => {
    const action = EDITOR_ACTIONS[id as keyof typeof EDITOR_ACTIONS];
    if (action) runAction(action, "menu");
  },
  setTheme: (t) => void changeView(withTheme(currentView(), t)),
  runAction: (id) => void runAction(id, "menu"),
  about: () => openDialog("about"),
  openProject: () => void pickAndOpen(false),
  projectSettings: () => openSettingsPage(PROJECT_PAGE),
  forgeSettings: () => openSettingsPage(FORGE_PAGE),
  newProjectsSetup: () => void runAction("file.newProjectsSettings", "menu"),
  manageProjects: () => openDialog("recent"),
  openRecent: (p) => {
    if (p.root) void openFolder(p.root, false);
  },
  viewProject: () => toolWindowOps.toggle("project"),
  // The governance area registers these actions.
  newProject: () => void runAction("file.newProject", "menu"),
  newProjectFromRepository: () => void runAction("file.newProjectFromRepository", "menu"),
  importQuorrel: () => void runAction("file.importQuorrel", "menu"),
  governanceModel: () => void runAction("governance.modelAndTasks", "menu"),
  governanceRefresh: () => void runAction("governance.refresh", "menu"),
};
