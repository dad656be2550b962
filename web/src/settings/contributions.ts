// What the settings area puts in the workbench: View › Settings, the File menu's settings actions
// (settings, settings for new projects, export and import), the action that opens the settings for
// the window's project (File › Project Settings, the welcome screen and the New Thread dialog run it),
// and the settings host of the window.
import { registerAction, type Invocation } from "../floor/actions";
import { registerDialog } from "../floor/dialogs";
import { menuItem, registerMenuItems } from "../floor/menus";
import { showFailure } from "../floor/notifications";
import { text } from "../i18n";
import { followEditorScheme } from "./editor/schemeStyle";
import { openSettings } from "./open";
import { SettingsHost } from "./SettingsHost";
import { registerOpenEditorTools } from "./tools/openAction";
import { exportSettings, importSettings } from "./transfer";

const open =
  (page?: string, newProjects = false) =>
  () =>
    void openSettings(page, newProjects).catch(showFailure);

registerMenuItems({
  menu: "view",
  slot: "windows",
  order: 20,
  items: () => [menuItem("view.settings", text("menu.view.settings"), open())],
});

const PROJECT_SETTINGS_ACTION = "settings.project";

registerAction({ id: PROJECT_SETTINGS_ACTION, title: text("project.settings"), run: open() });

const fileAction = (id: string, titleKey: string, run: (via: string, invocation?: Invocation) => void) =>
  registerAction({
    id,
    get title() {
      return text(titleKey);
    },
    menu: "file",
    run,
  });
// Another area may name the page to show (`settingsPage` in the invocation's context).
fileAction("file.settings", "settings.action.settings", (_via, invocation) => {
  const page = invocation?.context?.settingsPage;
  open(typeof page === "string" ? page : undefined)();
});
fileAction("file.newProjectsSettings", "settings.action.newProjectsSettings", open("languages.java", true));
fileAction("file.exportSettings", "settings.action.exportSettings", () => void exportSettings());
fileAction("file.importSettings", "settings.action.importSettings", () => void importSettings());

registerDialog({ id: "settings", order: 60, View: SettingsHost });

// What the settings pages did at their load, which every window needs from its start (the pages
// come with the settings dialog): the editor's colour scheme followed, and the language servers'
// page's action.
followEditorScheme();
registerOpenEditorTools();
