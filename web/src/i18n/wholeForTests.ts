// The unit tests see the whole catalog, as every view does once the areas are loaded, and the
// settings pages' texts, as the pages do.
import { loadWholeCatalog } from "./language";

await loadWholeCatalog();
await import("./settingsTexts");
