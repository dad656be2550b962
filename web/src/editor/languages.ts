// A document's syntax mode: from its UI mode name, else its file name, over CodeMirror's language
// list. Loads are cached; a failed one is logged and tried again next time.
import { LanguageDescription, type LanguageSupport } from "@codemirror/language";
import { languages } from "@codemirror/language-data";
import { logFailure } from "../floor/notifications";

const loads = new Map<LanguageDescription, Promise<LanguageSupport | null>>();

export function describeLanguage(uiMode: string | null, path: string): LanguageDescription | null {
  if (uiMode) {
    const byName = LanguageDescription.matchLanguageName(languages, uiMode, true);
    if (byName) return byName;
  }
  return LanguageDescription.matchFilename(languages, path.split("/").pop() ?? path);
}

export function loadLanguage(description: LanguageDescription): Promise<LanguageSupport | null> {
  let load = loads.get(description);
  if (!load) {
    load = description.load().catch((e: unknown) => {
      logFailure(`language mode ${description.name} failed to load`, e);
      loads.delete(description);
      return null;
    });
    loads.set(description, load);
  }
  return load;
}
