// What the settings area puts in the workbench: View › Settings, which opens the settings window.
import { menuItem, registerMenuItems } from "../floor/menus";
import { showFailure } from "../floor/notifications";
import { text } from "../i18n";
import { openSettingsWindow } from "./api";

registerMenuItems({
  menu: "view",
  slot: "windows",
  order: 20,
  items: () => [
    menuItem("view.settings", text("menu.view.settings"), () => void openSettingsWindow().catch(showFailure)),
  ],
});
