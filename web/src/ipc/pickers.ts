// The native file dialogs; each answers null when the user cancelled.
import { invoke } from "./invoke";

const pathOf = (answer: { path?: unknown } | null): string | null =>
  typeof answer?.path === "string" && answer.path !== "" ? answer.path : null;

// A file to open, by path; no `extensions` lets the dialog show every file.
export async function pickFilePath(title: string, extensions?: string[]): Promise<string | null> {
  return pathOf(
    await invoke<{ path?: unknown } | null>("pick_file_path", extensions ? { title, extensions } : { title }),
  );
}

// A file with its text.
export async function pickFile(title: string, extensions: string[]): Promise<{ path: string; content: string } | null> {
  const answer = await invoke<{ path?: unknown; content?: unknown } | null>("pick_file", { title, extensions });
  return typeof answer?.path === "string" && typeof answer.content === "string"
    ? { path: answer.path, content: answer.content }
    : null;
}

export async function pickFolder(title: string, defaultPath?: string): Promise<string | null> {
  return pathOf(
    await invoke<{ path?: unknown } | null>("pick_folder", defaultPath ? { title, defaultPath } : { title }),
  );
}

// Where to save.
export async function pickSavePath(title: string, defaultName: string, extensions: string[]): Promise<string | null> {
  return pathOf(await invoke<{ path?: unknown } | null>("pick_save_path", { title, defaultName, extensions }));
}
