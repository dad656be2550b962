// What the log area puts in the workbench: View › Log and the Log panel under the stage.
import { menuItem, registerMenuItems } from "../floor/menus";
import { registerToolWindow } from "../floor/toolWindows";
import { text } from "../i18n";
import { AppLogWindow } from "./AppLogWindow";
import { openAppLog } from "./store";

registerMenuItems({
  menu: "view",
  slot: "windows",
  order: 30,
  items: () => [menuItem("view.appLog", text("log.open"), openAppLog)],
});
registerToolWindow({ id: "applog", anchor: "bottom", order: 20, View: AppLogWindow });
