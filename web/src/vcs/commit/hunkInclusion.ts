// The per-hunk "Include in commit" boxes of a diff view: what a hunk's box shows and what ticking
// it does to the file's inclusion and excluded set in the commit state.
import type { CommitState, Inclusion } from "../state";

// The exclusions stored for a path; those stored under the path with a trailing "/" count too.
export function storedExclusions(excludedHunks: Readonly<Record<string, readonly string[]>>, path: string): string[] {
  const own = excludedHunks[path] ?? [];
  const slashed = excludedHunks[`${path}/`] ?? [];
  return slashed.length === 0 ? [...own] : [...new Set([...own, ...slashed])];
}

// The hunks of the file left out of the commit, given its inclusion and its current hunk keys.
function excludedSet(inclusion: Inclusion, stored: readonly string[], keys: readonly string[]): Set<string> {
  if (inclusion === "none") return new Set(keys);
  if (inclusion === "hunks") {
    const current = new Set(keys);
    return new Set(stored.filter((k) => current.has(k)));
  }
  return new Set();
}

export function hunkIncluded(
  inclusion: Inclusion,
  stored: readonly string[],
  keys: readonly string[],
  key: string,
): boolean {
  return !excludedSet(inclusion, stored, keys).has(key);
}

interface FileInclusion {
  inclusion: Inclusion;
  excluded: string[];
}

// Flips one hunk: "all" when nothing is left out, "none" when everything is, else "hunks".
/** @testOnly */
export function toggleHunk(
  inclusion: Inclusion,
  stored: readonly string[],
  keys: readonly string[],
  key: string,
): FileInclusion {
  const excluded = excludedSet(inclusion, stored, keys);
  if (excluded.has(key)) excluded.delete(key);
  else excluded.add(key);
  if (excluded.size === 0) return { inclusion: "all", excluded: [] };
  if (keys.every((k) => excluded.has(k))) return { inclusion: "none", excluded: [] };
  return { inclusion: "hunks", excluded: keys.filter((k) => excluded.has(k)) };
}

// The commit state after flipping `key` of the file at `path`, whose inclusion now is `inclusion`
// (its explicit one, or its default).
export function withHunkToggled(
  state: CommitState,
  path: string,
  inclusion: Inclusion,
  keys: readonly string[],
  key: string,
): CommitState {
  const next = toggleHunk(inclusion, storedExclusions(state.excludedHunks, path), keys, key);
  const excludedHunks = { ...state.excludedHunks };
  delete excludedHunks[`${path}/`];
  if (next.inclusion === "hunks") excludedHunks[path] = next.excluded;
  else delete excludedHunks[path];
  return { ...state, checks: { ...state.checks, [path]: next.inclusion }, excludedHunks };
}
