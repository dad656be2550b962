// Moving settings to another machine: the global layer and the page's own stored settings go to one
// file, and come back from it. Keys that choose a program are shown before an import applies them.
import { notifyWindow } from "../floor/notifications";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { pickFilePath, pickSavePath } from "../ipc/pickers";
import { browserStorage, Store } from "../state";
import { announceStorageRestored, settingsExport, settingsImport } from "./api";

// The page's stored settings that travel with an export.
const STORAGE_KEYS = [
  "tarnwick.editor.templates",
  "tarnwick.editor.fileTemplates",
  "tarnwick.editor.todo",
  "tarnwick.editor.vim",
  "tarnwick.editor.vim.handlers",
  "tarnwick.vcs.logOptions",
] as const;

function storedSettings(storage: Pick<Storage, "getItem"> | null): Record<string, string> {
  const out: Record<string, string> = {};
  for (const key of STORAGE_KEYS) {
    const value = storage?.getItem(key);
    if (typeof value === "string") out[key] = value;
  }
  return out;
}

// Only the six keys are written back, and only texts.
function restoreStoredSettings(storage: Pick<Storage, "setItem"> | null, bundle: unknown): void {
  if (!storage || !bundle || typeof bundle !== "object") return;
  for (const key of STORAGE_KEYS) {
    const value = (bundle as Record<string, unknown>)[key];
    if (typeof value === "string") storage.setItem(key, value);
  }
}

export async function exportSettings(): Promise<void> {
  try {
    const path = await pickSavePath(text("settings.export.pick"), "tarnwick-settings.json", ["json"]);
    if (path === null) return;
    await settingsExport(path, storedSettings(browserStorage()));
    notifyWindow({ level: "info", key: "app.settingsExport", title: text("settings.export.done"), body: path });
  } catch (e) {
    notifyWindow({
      level: "error",
      key: "app.settingsExport",
      title: text("settings.export.failed"),
      body: errorText(e),
    });
  }
}

// The program keys of a bundle waiting for the user's answer, with the answer's callback.
interface ProgramKeysQuestion {
  keys: string[];
  answer(accept: boolean): void;
}

export const programKeysQuestion = new Store<ProgramKeysQuestion | null>(null);

function askAboutProgramKeys(keys: string[]): Promise<boolean> {
  return new Promise((resolve) =>
    programKeysQuestion.set({
      keys,
      answer: (accept) => {
        programKeysQuestion.set(null);
        resolve(accept);
      },
    }),
  );
}

export async function importSettings(): Promise<void> {
  try {
    const path = await pickFilePath(text("settings.import.pick"), ["json"]);
    if (path === null) return;
    let outcome = await settingsImport(path);
    if (!outcome.applied) {
      if (!(await askAboutProgramKeys(outcome.programKeys))) return;
      outcome = await settingsImport(path, true);
    }
    restoreStoredSettings(browserStorage(), outcome.storage);
    announceStorageRestored();
    notifyWindow({
      level: "info",
      key: "app.settingsImport",
      title: text("settings.import.done"),
      body: text("settings.import.doneBody"),
    });
  } catch (e) {
    notifyWindow({
      level: "error",
      key: "app.settingsImport",
      title: text("settings.import.failed"),
      body: errorText(e),
    });
  }
}
