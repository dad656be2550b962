// The Keymap page in the settings tree.
import { registerSettingsPage } from "../floor/settingsPages";
import { KeymapPage } from "./KeymapPage";
import { pageActions } from "./pageActions";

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
  // The settings search finds the page by the title of an action it lists too.
  dynamicLabels: () =>
    pageActions()
      .filter((a) => !a.hidden)
      .map((a) => a.title),
  component: KeymapPage,
});
