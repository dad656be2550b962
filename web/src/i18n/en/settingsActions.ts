// Texts of the settings' actions (the menus' and the key map's), of their export and import, and of the
// themes (the View menu's Dark Theme item has one of their keys for its id).
export default (): Record<string, string> => ({
  "settings.action.settings": "Settings…",
  "settings.action.newProjectsSettings": "Settings for New Projects…",
  "settings.action.exportSettings": "Export Settings…",
  "settings.action.importSettings": "Import Settings…",
  "settings.export.pick": "Export Settings",
  "settings.export.done": "Settings exported",
  "settings.export.failed": "Cannot export settings",
  "settings.import.pick": "Import Settings",
  "settings.import.done": "Settings imported",
  "settings.import.doneBody": "The imported settings are applied in every open window.",
  "settings.import.failed": "Cannot import settings",
  "settings.import.programKeys.title": "Import settings that choose programs?",
  "settings.import.programKeys.body":
    "The file sets keys that choose a program the workbench runs, or what it runs with. Import them only from a file you trust:",
  "settings.import.programKeys.confirm": "Import",
  "view.theme.title": "Theme",
  "view.theme.hint":
    "Light is what the window paints by default; dark is the adopted system's block. The whole window follows, terminals included; the splash keeps painting light.",
  "view.theme.light": "Light",
  "view.theme.dark": "Dark",
});
