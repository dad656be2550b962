export const PROGRESS_SUFFIX = ".progress";

// A progress notice stays until its operation ends: no close button, and its Cancel leaves it.
export function isProgressNotice(key: string): boolean {
  return key.endsWith(PROGRESS_SUFFIX);
}
