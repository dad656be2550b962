// The trusted folders as this window knows them: read when the first reader starts watching, kept
// up to date by project_trust_changed from any window. A folder inside a trusted one is trusted.
import { newestRead } from "../floor/newestRead";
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

const listRead = newestRead();
// A read is on its way: a change heard meanwhile may not be in its answer.
let reading = false;

function reload(): void {
  const stands = listRead();
  reading = true;
  projectTrustList().then(
    (list) => {
      if (!stands()) return;
      reading = false;
      trustedFolders.set(list);
    },
    (e: unknown) => {
      if (!stands()) return;
      reading = false;
      logFailure("the trusted folders could not be read", e);
    },
  );
}

// Counted: the list is read and watched while at least one reader watches.
export function watchTrust(): () => void {
  if (watchers++ === 0) {
    stopEvents = onProjectTrustChanged((change) => {
      const now = trustedFolders.get();
      if (now === null || reading) return reload();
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
