// The whole catalog, loaded apart from the page's first script (see catalog.ts): merged as this module
// is evaluated, so a module that imports it first sees every text while it is evaluated.
import { takeWholeCatalog } from "./catalog";
import { withAliases } from "./partKeys";

takeWholeCatalog(import.meta.glob<{ default: Record<string, string> }>("./en/*.ts", { eager: true }), withAliases);
