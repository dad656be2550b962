// What the tasks area puts in the workbench: View › App Tasks.
import { menuItem, registerMenuItems } from "../floor/menus";
import { text } from "../i18n";
import { toggleAppTasks } from "./appTasks";

registerMenuItems({
  menu: "view",
  slot: "stage",
  order: 30,
  items: () => [menuItem("view.appTasks", text("menu.view.appTasks"), toggleAppTasks)],
});
