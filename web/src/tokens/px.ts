// A size token read as a number of pixels, for the views that lay rows out themselves (a virtual
// list places each row at index × height): read again whenever a theme may have changed it (an
// attribute of the root, a style sheet added or removed).
import { useSyncExternalStore } from "react";

const listeners = new Set<() => void>();
let observer: MutationObserver | null = null;
let version = 0;

function watch(): void {
  if (observer || typeof MutationObserver === "undefined" || typeof document === "undefined") return;
  observer = new MutationObserver(() => {
    version++;
    cache.clear();
    for (const l of [...listeners]) l();
  });
  observer.observe(document.documentElement, { attributes: true });
  observer.observe(document.head, { childList: true, subtree: true, characterData: true });
}

const cache = new Map<string, number>();

// The token's value on the root in pixels; `fallback` when it is not a positive length in px.
export function tokenPx(name: string, fallback: number): number {
  const known = cache.get(name);
  if (known !== undefined) return known;
  if (typeof document === "undefined") return fallback;
  watch();
  const raw = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  const m = /^(\d+(?:\.\d+)?)px$/.exec(raw);
  const value = m && Number(m[1]) > 0 ? Number(m[1]) : fallback;
  cache.set(name, value);
  return value;
}

function subscribe(listener: () => void): () => void {
  watch();
  listeners.add(listener);
  return () => listeners.delete(listener);
}

// The token in pixels; the view draws again when a theme changes it.
export function useTokenPx(name: string, fallback: number): number {
  useSyncExternalStore(
    subscribe,
    () => version,
    () => version,
  );
  return tokenPx(name, fallback);
}
