// The commands the editor pages call beyond the settings layers: the editor's languages and the
// file picked for a colour-scheme import.
import { invoke } from "../../ipc";
import { pickFile, pickFilePath } from "../../ipc/pickers";

// The back end's language list (ids, names, extensions, file names, first-line pattern, indent).
export function editorLanguages(): Promise<unknown> {
  return invoke("editor_languages");
}

// The picked file with its text; null when the user cancelled.
export const pickSchemeFile = (title: string) => pickFile(title, ["icls"]);

// A path picked in the file dialog; null when the user cancelled.
export const pickXmlPath = (title: string) => pickFilePath(title, ["xml"]);

// Writes an exported scheme's .icls text over the chosen file.
export async function schemeExport(path: string, text: string): Promise<void> {
  await invoke("editor_scheme_export", { path, text });
}
