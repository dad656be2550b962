// What the sessions area puts in the workbench: View › Requests for the focused thread, and the
// application's tasks panel beside the stage.
import { menuItem, registerMenuItems } from "../floor/menus";
import { openRequests } from "../floor/stageTabs";
import { registerToolWindow } from "../floor/toolWindows";
import { text } from "../i18n";
import { threadsState } from "../threads/store";
import { AppTasksPanel } from "./AppTasksPanel";

registerMenuItems({
  menu: "view",
  slot: "stage",
  order: 10,
  watch: [threadsState],
  items: () => {
    const active = threadsState.get().active;
    return [menuItem("view.requests", text("menu.view.requests"), () => active && openRequests(active), { disabled: active === null })];
  },
});
registerToolWindow({ id: "tasks.app", anchor: "right", order: 20, View: AppTasksPanel });
