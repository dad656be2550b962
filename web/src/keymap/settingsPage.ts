// The Keymap page in the settings tree.
import { registerSettingsPage } from "../floor/settingsPages";
import { text } from "../i18n";
import { ACTION_DESCRIPTORS } from "./descriptors";
import { KeymapPage } from "./KeymapPage";

registerSettingsPage({
  id: "keymap",
  titleKey: "settings.page.keymap",
  order: 10,
  // Every change is written at once, to the global layer.
  savesApart: true,
  defaultScope: "global",
  keywordKeys: ["shortcut", "keyboard", "hotkey", "binding", "preset", "vscode", "intellij"].map(
    (w) => `settings.keymap.keyword.${w}`,
  ),
  labelKeys: ["label", "searchActions", "findByShortcut", "addKeyboard", "duplicate"].map(
    (w) => `settings.keymap.${w}`,
  ),
  // The settings search finds the page by an action's title too.
  dynamicLabels: () => ACTION_DESCRIPTORS.map((d) => text(d.title)),
  component: KeymapPage,
});
