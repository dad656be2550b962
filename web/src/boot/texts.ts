// The boot's own texts: catalog keys of the first screen's part of the catalog, so a language pack
// translates them and one that lacks a key shows the catalog's text.
import { text } from "../i18n";

type BootTextKey =
  | "crash.title"
  | "crash.body"
  | "crash.reload"
  | "crash.consoleHasDetail"
  | "splash.readingThreads"
  | "splash.restoringWorkspace";

export function bootText(key: BootTextKey): string {
  return text(key);
}
