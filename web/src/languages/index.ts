export { LanguageSection, useLanguageStartup } from "./LanguageSection";
