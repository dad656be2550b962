// What the branches popup keeps in local storage: favourite and recent branches per first root, and
// the popup's options. A store that cannot be read counts as absent.
import { browserStorage, Store } from "../../state";
import { logFailure } from "../../floor/notifications";

const FAVORITES_PREFIX = "tarnwick.vcs.favoriteBranches:";
const RECENTS_PREFIX = "tarnwick.vcs.recentBranches:";
/** @testOnly */
export const POPUP_OPTIONS_KEY = "tarnwick.vcs.branchesPopup.options";
const RECENT_LIMIT = 20;

export interface PopupOptions {
  groupByPrefix: boolean;
  showRecent: boolean;
  showTags: boolean;
}

/** @testOnly */
export const DEFAULT_POPUP_OPTIONS: PopupOptions = { groupByPrefix: true, showRecent: true, showTags: true };

function readJson(key: string): unknown {
  try {
    return JSON.parse(browserStorage()?.getItem(key) ?? "null");
  } catch {
    return null;
  }
}

function writeJson(key: string, value: unknown): void {
  try {
    browserStorage()?.setItem(key, JSON.stringify(value));
  } catch (error) {
    // Kept for this page only.
    logFailure("a branches choice could not be stored", error);
  }
  prefsVersion.update((n) => n + 1);
}

// Views that show favourites or recents redraw when either changes.
export const prefsVersion = new Store(0);

function names(value: unknown): string[] | null {
  return Array.isArray(value) ? value.filter((n): n is string => typeof n === "string") : null;
}

export function readFavorites(root: string | null): string[] | null {
  return root ? names(readJson(FAVORITES_PREFIX + root)) : null;
}

// Without a stored list, "main" and "master" are favourites, for a remote branch by its name after
// the remote prefix.
export function isFavorite(list: readonly string[] | null, branch: { name: string; remote: boolean }): boolean {
  if (list) return list.includes(branch.name);
  const short = branch.remote ? branch.name.slice(branch.name.indexOf("/") + 1) : branch.name;
  return short === "main" || short === "master";
}

// Turns the favourite mark of `toggled` on (unless all are on already, then off) and stores the
// whole list; the first toggle writes down the default favourites of `all` too.
/** @testOnly */
export function toggledFavorites(
  list: readonly string[] | null,
  all: ReadonlyArray<{ name: string; remote: boolean }>,
  toggled: readonly string[],
): string[] {
  const current = list ? [...list] : all.filter((b) => isFavorite(null, b)).map((b) => b.name);
  const on = toggled.every((n) => current.includes(n));
  return on ? current.filter((n) => !toggled.includes(n)) : [...new Set([...current, ...toggled])];
}

export function toggleFavorites(
  root: string | null,
  all: ReadonlyArray<{ name: string; remote: boolean }>,
  toggled: readonly string[],
): void {
  if (!root || toggled.length === 0) return;
  writeJson(FAVORITES_PREFIX + root, toggledFavorites(readFavorites(root), all, toggled));
}

export function readRecents(root: string | null): string[] {
  return (root ? names(readJson(RECENTS_PREFIX + root)) : null) ?? [];
}

// The previous and the new branch, newest first, without duplicates, at most 20.
/** @testOnly */
export function withRecent(list: readonly string[], previous: string | null, next: string | null): string[] {
  const added = [next, previous].filter((n): n is string => !!n);
  return [...new Set([...added, ...list])].slice(0, RECENT_LIMIT);
}

// A renamed branch takes the new name in the list, as the newest.
/** @testOnly */
export function withRenamed(list: readonly string[], from: string, to: string): string[] {
  return withRecent(
    list.filter((n) => n !== from),
    null,
    to,
  );
}

export function recordRecent(root: string | null, previous: string | null, next: string | null): void {
  if (!root || (!previous && !next)) return;
  writeJson(RECENTS_PREFIX + root, withRecent(readRecents(root), previous, next));
}

export function recordRename(root: string | null, from: string, to: string): void {
  if (!root) return;
  writeJson(RECENTS_PREFIX + root, withRenamed(readRecents(root), from, to));
}

export function readPopupOptions(): PopupOptions {
  const v = readJson(POPUP_OPTIONS_KEY);
  const o = v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
  const pick = (k: keyof PopupOptions) => (typeof o[k] === "boolean" ? (o[k] as boolean) : DEFAULT_POPUP_OPTIONS[k]);
  return { groupByPrefix: pick("groupByPrefix"), showRecent: pick("showRecent"), showTags: pick("showTags") };
}

export function setPopupOption(key: keyof PopupOptions, value: boolean): void {
  writeJson(POPUP_OPTIONS_KEY, { ...readPopupOptions(), [key]: value });
}
