// What the settings area puts in the workbench: View › Settings, which opens the settings window, and
// the action that opens it for the window's project (File › Project Settings, the welcome screen and
// the New Thread dialog run it).
import { registerAction } from "../floor/actions";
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

export const PROJECT_SETTINGS_ACTION = "settings.project";

registerAction({
  id: PROJECT_SETTINGS_ACTION,
  title: text("project.settings"),
  run: () => void openSettingsWindow().catch(showFailure),
});
