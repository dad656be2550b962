// The trusted folders as this window knows them: read when the first reader starts watching, kept
// up to date by project_trust_changed from any window. A folder inside a trusted one is trusted.
import { logFailure } from "../floor/notifications";
import { Store } from "../state";
import { onProjectTrustChanged, projectTrustList } from "./api";

// null until the list has been read.
export const trustedFolders = new Store<string[] | null>(null);

function trimmed(path: string): string {
  return path.length > 1 ? path.replace(/\/+$/, "") : path;
}

export function folderTrusted(folders: readonly string[], path: string): boolean {
  const mine = trimmed(path);
  return folders.some((f) => {
    const outer = trimmed(f);
    return mine === outer || mine.startsWith(outer === "/" ? "/" : `${outer}/`);
  });
}

// Whether `path` is trusted; null while the list is unread.
export function isTrusted(path: string): boolean | null {
  const folders = trustedFolders.get();
  return folders === null ? null : folderTrusted(folders, path);
}

let watchers = 0;
let stopEvents: (() => void) | null = null;

function reload(): void {
  projectTrustList().then(
    (list) => trustedFolders.set(list),
    (e: unknown) => logFailure("the trusted folders could not be read", e),
  );
}

// Counted: the list is read and watched while at least one reader watches.
export function watchTrust(): () => void {
  if (watchers++ === 0) {
    stopEvents = onProjectTrustChanged((change) => {
      const now = trustedFolders.get();
      if (now === null) return reload();
      const rest = now.filter((f) => f !== change.path);
      trustedFolders.set(change.trusted ? [...rest, change.path] : rest);
    });
    reload();
  }
  let stopped = false;
  return () => {
    if (stopped) return;
    stopped = true;
    if (--watchers === 0) {
      stopEvents?.();
      stopEvents = null;
    }
  };
}
