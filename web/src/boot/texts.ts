// The boot's own texts by their catalog keys: the language in force, else these en-US texts (before
// the catalog is there, and for a language pack that lacks one).
import { lookup } from "../i18n";

export const bootTexts = {
  "crash.title": "The interface has crashed",
  "crash.body":
    "Something failed and the window cannot keep drawing itself. Your threads, their worktrees and everything on disk are intact: this is only the screen.",
  "crash.reload": "Reload the Window",
  "crash.consoleHasDetail": "If it happens again, the console has the full detail with the exact place.",
  "splash.readingThreads": "Reading the thread catalog…",
  "splash.restoringWorkspace": "Restoring the workspace…",
} as const;

export type BootTextKey = keyof typeof bootTexts;

export function bootText(key: BootTextKey): string {
  return lookup(key) ?? bootTexts[key];
}
