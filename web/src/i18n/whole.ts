// The whole catalog, loaded apart from the page's first script (see catalog.ts): merged as this module
// is evaluated, so a module that imports it first sees every text while it is evaluated. The settings
// pages' texts come with the pages (./settingsTexts).
import { takeWholeCatalog } from "./catalog";
import { withAliases } from "./partKeys";

takeWholeCatalog(
  import.meta.glob<{ default: () => Record<string, string> }>(
    ["./en/*.ts", "!./en/editorPages.ts", "!./en/settings.ts", "!./en/settingsTools.ts", "!./en/vcsSettings.ts"],
    { eager: true },
  ),
  withAliases,
);
