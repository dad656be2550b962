// The page's local storage, or null where there is none or reading it is refused (a sandboxed
// page throws on access): callers then keep their defaults.
export function browserStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}
