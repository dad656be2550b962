// Keys of the version-control notices that go to the window's list: every key starts with
// NOTICE_PREFIX, and a running operation's notice (the one with Cancel) ends with PROGRESS_SUFFIX.
import type { Notification } from "../floor/notifications";

export const NOTICE_PREFIX = "vcs.";
export const PROGRESS_SUFFIX = ".progress";

export function isVcsNotice(n: Pick<Notification, "key">): boolean {
  return n.key?.startsWith(NOTICE_PREFIX) === true;
}

// A progress notice stays until its operation ends: no close button, and its Cancel leaves it.
export function isProgressNotice(key: string): boolean {
  return key.endsWith(PROGRESS_SUFFIX);
}
