// Every namespace file of the catalog, loaded apart from the page's first script (see catalog.ts).
export const NAMESPACE_FILES = import.meta.glob<{ default: Record<string, string> }>("./en/*.ts", { eager: true });
