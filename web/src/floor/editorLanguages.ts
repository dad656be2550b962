// Languages other areas give the editor (a plugin's): a name that comes before the built-in modes,
// with the aliases, extensions and file names it claims. Without a `load` the language has no
// CodeMirror mode and the back end's grammar colours its text.
import { Store } from "../state";

export interface EditorLanguageEntry {
  id: string;
  name: string;
  aliases?: readonly string[];
  extensions?: readonly string[];
  filenames?: readonly string[];
  // The back end's id of the language, whose grammar colours a text that has no mode.
  languageId?: string;
  // Resolves to the mode's CodeMirror LanguageSupport.
  load?: () => Promise<unknown>;
}

export const editorLanguages = new Store<readonly EditorLanguageEntry[]>([]);

// A later registration with the same id replaces the earlier one.
export function registerEditorLanguage(entry: EditorLanguageEntry): () => void {
  editorLanguages.update((list) => [...list.filter((e) => e.id !== entry.id), entry]);
  return () => editorLanguages.update((list) => (list.includes(entry) ? list.filter((e) => e !== entry) : list));
}
