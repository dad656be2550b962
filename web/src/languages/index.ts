// The UI language the user chooses: the packs on offer, the choice, and the settings section.
export {
  applyLanguageId,
  chooseLanguage,
  languagePacks,
  onLanguageChosen,
  reloadLanguagePacks,
  startLanguages,
  subscribePacks,
  type LanguagePackEntry,
} from "./store";
export { LanguageSection, useLanguageStartup } from "./LanguageSection";
