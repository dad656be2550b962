// This page's own name among the pages of its window: a window's pages all get every message, and
// each tells the back end what it drew under its key, so each is owed what it was sent. A reload keeps
// the key (the reloaded page follows afresh under it, so nobody waits for the page it replaces); a
// page opened anew, or a tab duplicated with its session storage, takes a new one.
const STORED = "tarnwick.pageKey";
const SHAPE = /^[0-9a-f]{32}$/;

let key: string | null = null;

function fresh(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

function reloaded(): boolean {
  const entry = performance.getEntriesByType?.("navigation")[0] as PerformanceNavigationTiming | undefined;
  return entry?.type === "reload";
}

// The tab's session storage; none where the page may not use it (a sandboxed page): every load is
// then a new page.
function tabStorage(): Storage | null {
  try {
    return sessionStorage;
  } catch {
    return null;
  }
}

// Whether the key is kept for a reload (a full storage keeps nothing).
function keep(storage: Storage, value: string): boolean {
  try {
    storage.setItem(STORED, value);
    return true;
  } catch {
    return false;
  }
}

export function pageKey(): string {
  if (key !== null) return key;
  const storage = tabStorage();
  const kept = storage && reloaded() ? storage.getItem(STORED) : null;
  key = kept !== null && SHAPE.test(kept) ? kept : fresh();
  if (storage) keep(storage, key);
  return key;
}
