// What the log area puts in the workbench: View › Log and the Log panel under the stage.
import { lazyView } from "../floor/lazyView";
import { menuItem, registerMenuItems } from "../floor/menus";
import { registerToolWindow, storeVisibility } from "../floor/toolWindows";
import { text } from "../i18n";
import { appLogShown, openAppLog } from "./store";

// The panel comes with its first showing.
const AppLogWindow = lazyView(() => import("./AppLogWindow").then((m) => m.AppLogWindow));

registerMenuItems({
  menu: "view",
  slot: "windows",
  order: 30,
  items: () => [menuItem("view.appLog", text("log.open"), openAppLog)],
});
registerToolWindow({
  id: "log",
  anchor: "bottom",
  order: 20,
  title: () => text("toolwindow.log"),
  icon: "toolwindow-log",
  startsHidden: true,
  ownHeader: true,
  visibility: storeVisibility(
    appLogShown,
    (v) => v,
    (_, on) => on,
  ),
  View: AppLogWindow,
});
