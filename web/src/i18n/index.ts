// The text catalog and the UI language of this page.
export { /** @testOnly */ catalog, EN_US, type Strings } from "./catalog";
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
