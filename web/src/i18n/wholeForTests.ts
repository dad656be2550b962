// The unit tests see the whole catalog, as every view does once the areas are loaded.
import { loadWholeCatalog } from "./language";

await loadWholeCatalog();
