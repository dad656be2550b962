// Settings › Plugins, in the settings window and in the dialog a window shows without one.
import { registerSettingsPage } from "../floor/settingsPages";
import { holdPluginActions } from "./host";
import { PluginsPage } from "./PluginsPage";

registerSettingsPage({
  id: "plugins",
  titleKey: "settings.page.plugins",
  order: 250,
  savesApart: true,
  keywordKeys: ["plugins.marketplace", "plugins.installed"],
  component: PluginsPage,
});

// A settings window lists the plugins' commands among its actions too (the keymap page finds them).
holdPluginActions();
