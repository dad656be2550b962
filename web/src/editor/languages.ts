// A document's syntax mode: from its UI mode name, else its file name, over CodeMirror's language
// list. Loads are cached; a failed one is logged and tried again next time.
import { LanguageDescription, LanguageSupport } from "@codemirror/language";
import type { Extension } from "@codemirror/state";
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

// Above this many characters a mode's own completion sources are left out: they read every
// declaration of the file (JavaScript's, Python's) and run again at every keystroke whose word
// matches none of them, which in a long file costs more than the frame the key is drawn in.
export const MODE_COMPLETION_LIMIT = 500_000;

function completionData(ext: Extension): boolean {
  const value = (ext as { facet?: unknown; value?: unknown }).value;
  return (
    (ext as { facet?: unknown }).facet !== undefined &&
    typeof value === "object" &&
    value !== null &&
    "autocomplete" in value
  );
}

function withoutCompletionData(ext: Extension): Extension {
  if (Array.isArray(ext)) return ext.map(withoutCompletionData);
  return completionData(ext) ? [] : ext;
}

// The mode with its supporting extensions but without the completion data it declares.
export function withoutModeCompletion(support: LanguageSupport): LanguageSupport {
  return new LanguageSupport(support.language, withoutCompletionData(support.support));
}
