// What the sessions area puts in the workbench: View › Requests for the focused thread, the
// application's tasks panel beside the stage, and the focused thread and the session count on the
// status bar.
import { registerMenuItems } from "../floor/menus";
import { openRequests } from "../floor/stageTabs";
import { registerStatusItem } from "../floor/statusItems";
import { lazyView } from "../floor/lazyView";
import { registerToolWindow, storeVisibility } from "../floor/toolWindows";
import { appTasksShown } from "../tasks/appTasks";
import { text } from "../i18n";
import { focusedThreadItem } from "../threads/menus";
import { threadsState } from "../threads/store";
import { ActiveThreadStatus, SessionCount } from "./ThreadStatus";

// The panel comes with its first showing.
const AppTasksPanel = lazyView(() => import("./AppTasksPanel").then((m) => m.AppTasksPanel));

registerMenuItems({
  menu: "view",
  slot: "stage",
  order: 10,
  watch: [threadsState],
  items: () => [
    focusedThreadItem(threadsState.get().active, "view.requests", text("menu.view.requests"), openRequests),
  ],
});
registerToolWindow({
  id: "initiatives",
  anchor: "right",
  order: 0,
  title: () => text("toolwindow.initiatives"),
  icon: "tasks",
  startsHidden: true,
  ownHeader: true,
  visibility: storeVisibility(
    appTasksShown,
    (v) => v,
    (_, on) => on,
  ),
  View: AppTasksPanel,
});
registerStatusItem({ id: "thread", side: "left", priority: 20, render: () => <ActiveThreadStatus /> });
registerStatusItem({ id: "sessions", side: "left", priority: 10, render: () => <SessionCount /> });
