// What the governance area puts in the workbench: its actions (the frame's New Project, New Project from
// Repository, Model and Tasks and Refresh Governance run them by id), the thread's Specification Depth
// entry, the engine's status bar offer and the governance dialogs.
import { createElement } from "react";
import { actionsChanged, registerAction } from "../floor/actions";
import { registerDialog } from "../floor/dialogs";
import { menuItem, registerMenuItems } from "../floor/menus";
import { registerStatusItem } from "../floor/statusItems";
import { showFailure } from "../floor/notifications";
import { text } from "../i18n";
import { pickFolder } from "../ipc/pickers";
import { projectById } from "../projects/store";
import { windowState } from "../windows/context";
import { activeThread, threadsState } from "../threads/store";
import { EngineNotice } from "./EngineInstall";
import { GovernanceDialogs, refreshFromMenu } from "./GovernanceDialogs";
import { governanceRootOf, openGovernanceDialog, openInstaller, refreshing } from "./store";
import { closingProjects } from "./projectClose";
import { ProjectCloseDialog, startProjectClose } from "./ProjectCloseDialog";
import { newThreadGovernanceParts } from "./NewThreadSections";
import { registerNewThreadGovernance } from "../threads/newThreadGovernance";

const thread = () => activeThread(threadsState.get());
const windowProject = () => projectById(windowState.get().context.projectId);

function openSpecDepth(): void {
  const t = thread();
  const dir = governanceRootOf(t);
  if (t && dir) openGovernanceDialog({ kind: "specDepth", dir, threadName: t.name });
}

registerAction([
  {
    id: "file.newProject",
    get title() {
      return text("project.create");
    },
    run: () => openGovernanceDialog({ kind: "newProject", folder: null, notAProject: false, welcome: false }),
  },
  {
    id: "file.newProjectFromRepository",
    get title() {
      return text("fromRepository.title");
    },
    run: () => openGovernanceDialog({ kind: "fromRepository", welcome: false }),
  },
  {
    id: "file.importQuorrel",
    get title() {
      return text("importQuorrel.title");
    },
    run: () =>
      void pickFolder(text("importQuorrel.pickFolder")).then(
        (root) => root && openGovernanceDialog({ kind: "import", root }),
        (e: unknown) => showFailure(e),
      ),
  },
  {
    id: "governance.modelAndTasks",
    get title() {
      return text("governance.model");
    },
    run: () => openGovernanceDialog({ kind: "model" }),
  },
  {
    id: "governance.refresh",
    get title() {
      return text("pendingDevelopment.refresh");
    },
    enabled: () => thread() !== null,
    run: () => {
      const t = thread();
      if (t) refreshFromMenu(t.id, t.name);
    },
  },
  {
    id: "thread.changeLevel",
    get title() {
      return text("specLevel.change");
    },
    enabled: () => governanceRootOf(thread()) !== null,
    run: openSpecDepth,
  },
  {
    // File › Close Project runs it for the window's project.
    id: "project.close",
    get title() {
      return text("menu.file.closeProject");
    },
    enabled: () => {
      const p = windowProject();
      return p !== null && !closingProjects.get().has(p.id);
    },
    run: () => {
      const p = windowProject();
      if (p) startProjectClose(p);
    },
  },
  {
    id: "engine.install",
    get title() {
      return text("engine.installEngine");
    },
    run: openInstaller,
  },
]);

registerMenuItems({
  menu: "file",
  slot: "thread",
  order: 40,
  watch: [threadsState, refreshing],
  items: () => [
    menuItem("thread.changeLevel", text("specLevel.change"), governanceRootOf(thread()) ? openSpecDepth : undefined),
  ],
});

registerStatusItem({
  id: "governance.engine",
  side: "left",
  priority: 50,
  render: () => createElement(EngineNotice),
});

registerDialog({ id: "governance", order: 45, View: GovernanceDialogs });
registerDialog({ id: "governance.projectClose", order: 12, View: ProjectCloseDialog });
closingProjects.subscribe(actionsChanged);
registerNewThreadGovernance(newThreadGovernanceParts);
