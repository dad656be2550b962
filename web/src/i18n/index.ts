// The text catalog and the UI language of this page.
export { catalog, catalogDuplicates, EN_US, mergeNamespaceFiles, type Strings } from "./catalog";
export {
  countText,
  currentLanguage,
  loadWholeCatalog,
  lookup,
  setLanguage,
  subscribeLanguage,
  text,
  useCurrentLanguage,
  useText,
} from "./language";
