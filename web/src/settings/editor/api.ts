// The commands the editor pages call beyond the settings layers: the editor's languages and the
// file picked for a colour-scheme import.
import { invoke } from "../../ipc";

// The back end's language list (ids, names, extensions, file names, first-line pattern, indent).
export function editorLanguages(): Promise<unknown> {
  return invoke("editor_languages");
}

// The picked file with its text; null when the user cancelled.
export async function pickSchemeFile(title: string): Promise<{ path: string; content: string } | null> {
  const answer = await invoke<{ path?: unknown; content?: unknown } | null>("pick_file", {
    title,
    extensions: ["icls"],
  });
  return typeof answer?.path === "string" && typeof answer.content === "string"
    ? { path: answer.path, content: answer.content }
    : null;
}

// A path picked in the file dialog; null when the user cancelled.
export async function pickXmlPath(title: string): Promise<string | null> {
  const answer = await invoke<{ path?: unknown } | null>("pick_file_path", { title, extensions: ["xml"] });
  return typeof answer?.path === "string" ? answer.path : null;
}

// Writes an exported scheme's .icls text over the chosen file.
export async function schemeExport(path: string, text: string): Promise<void> {
  await invoke("editor_scheme_export", { path, text });
}
