// The settings pages' texts, apart from the whole catalog: only the settings pages and the dialog that
// shows them draw these, and they come with the pages (workbench/settingsPages.ts imports this module
// first), so a window that never opens its settings does not keep them. parts.test.ts holds that no
// module a window may load without the pages names one of these keys.
import { takeCatalogPart } from "./catalog";

takeCatalogPart(
  import.meta.glob<{ default: () => Record<string, string> }>(
    ["./en/editorPages.ts", "./en/settings.ts", "./en/settingsTools.ts", "./en/vcsSettings.ts"],
    { eager: true },
  ),
);
