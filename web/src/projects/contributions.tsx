// What the projects area puts in the workbench: File › Close Project and Rename Project with its
// dialog, the live work a close would end, the window's project on the status bar, and the question
// whether to trust its folder.
import { actionById, actionEnabled, onActionsChanged, registerAction, runAction } from "../floor/actions";
import { registerDialog } from "../floor/dialogs";
import { registerMenuItems } from "../floor/menus";
import { registerStatusItem } from "../floor/statusItems";
import { text } from "../i18n";
import { windowState } from "../windows/context";
import { LiveCloseDialog } from "./LiveCloseDialog";
import { projectItems } from "./menus";
import { ShownProjectStatus } from "./ProjectStatus";
import { RenameProjectDialog, renamingProject } from "./RenameProjectDialog";
import { closeProject, projectById, projectsState } from "./store";
import { TrustQuestion } from "./TrustQuestion";
import { askTrustProject, TrustProjectDialog } from "./TrustProjectDialog";

const CLOSE_ACTION = "project.close";

registerMenuItems({
  menu: "file",
  slot: "close",
  order: 10,
  watch: [windowState, projectsState, { subscribe: onActionsChanged }],
  items: () => {
    const projectId = windowState.get().context.projectId;
    const project = projectsState.get().listed.find((p) => p.id === projectId) ?? null;
    // The governance area's close asks first and closes the window with its project.
    const close = actionById(CLOSE_ACTION);
    return projectItems(
      { projectId, openProjects: project ? [project] : [] },
      {
        closeProject: !close
          ? (p) => closeProject(p.id)
          : actionEnabled(close)
            ? () => runAction(CLOSE_ACTION, "menu")
            : undefined,
        renameProject: () => void runAction("file.renameProject", "menu"),
      },
    );
  },
});
// Renaming the window's project, from the menu or a key.
registerAction({
  id: "file.renameProject",
  get title() {
    return text("renameProject.action");
  },
  enabled: () => windowState.get().context.projectId !== null,
  run: () => renamingProject.set(projectById(windowState.get().context.projectId)),
});
registerStatusItem({ id: "project", side: "left", priority: 30, render: () => <ShownProjectStatus /> });
registerDialog({ id: "projects.rename", order: 10, View: RenameProjectDialog });
registerDialog({ id: "projects.liveClose", order: 11, View: LiveCloseDialog });
registerStatusItem({ id: "projects.trust", side: "left", priority: 40, render: () => <TrustQuestion /> });
registerDialog({ id: "projects.trustProject", order: 12, View: TrustProjectDialog });
// Answers a promise of whether the project was trusted.
registerAction({
  id: "project.trust",
  get title() {
    return text("projects.trust.project");
  },
  run: () => askTrustProject(),
});
// The same before a build or a run of the window's thread: its repositories' own tools would run.
registerAction({
  id: "project.trustFolder",
  get title() {
    return text("projects.trust.title");
  },
  run: () => askTrustProject(text("projects.trust.title")),
});
