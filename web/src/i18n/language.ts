// The language state of this page: the current language id and its strings, the look-up every view
// renders with, and the subscribers told of each change.
import { useSyncExternalStore } from "react";
import { setErrorCatalog } from "../ipc/errors";
import { catalog, EN_US, packAliases, type Strings } from "./catalog";

let currentId = EN_US;
let current: Readonly<Strings> = catalog;
// The current pack as it came: the pairs of keys it may give a text under come with the whole
// catalog, and a pack taken before them is taken again when they come.
let pack: Strings | null = null;
let version = 0;
const subscribers = new Set<() => void>();

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;
const own = (map: object, key: string) => Object.prototype.hasOwnProperty.call(map, key);

// The raw text of a key: the current language's, else the catalog's; undefined when neither has it.
export function lookup(key: string): string | undefined {
  if (own(current, key)) return current[key];
  if (own(catalog, key)) return catalog[key];
  return undefined;
}

// The text of `key` with each {name} that `params` has replaced by that field; a placeholder without
// a field stays as written. A key the catalog lacks answers the key itself.
export function text(key: string, params?: Record<string, unknown>): string {
  const raw = lookup(key);
  if (raw === undefined) {
    console.warn(`[i18n] no key '${key}' in the original catalogue`);
    return key;
  }
  if (!params) return raw;
  return raw.replace(PLACEHOLDER, (whole, name: string) => (own(params, name) ? String(params[name]) : whole));
}

// Plurals are keys: the ".one" text for a count of 1, the ".other" text for any other count, with
// {count} set.
export function countText(key: string, count: number, params?: Record<string, unknown>): string {
  return text(`${key}.${count === 1 ? "one" : "other"}`, { count, ...params });
}

// Makes `strings` current (nothing means the catalog itself) under `id`, then tells every subscriber.
export function setLanguage(id: string, strings?: Strings | null): void {
  currentId = id;
  pack = strings ?? null;
  current = packed();
  if (typeof document !== "undefined") document.documentElement.lang = id;
  changed();
}

// A pack may give a text under either of its keys.
function packed(): Readonly<Strings> {
  if (!pack) return catalog;
  const copy = Object.assign(Object.create(null) as Strings, pack);
  return packAliases()?.(copy) ?? copy;
}

// The whole catalog, not only the first screen's texts; the views shown meanwhile render again.
export function loadWholeCatalog(): Promise<void> {
  return import("./whole").then(() => {
    current = packed();
    changed();
  });
}

function changed(): void {
  version += 1;
  for (const fn of [...subscribers]) {
    try {
      fn();
    } catch (e) {
      console.error("[i18n] a language subscriber failed:", e);
    }
  }
}

export function currentLanguage(): string {
  return currentId;
}

export function subscribeLanguage(fn: () => void): () => void {
  subscribers.add(fn);
  return () => {
    subscribers.delete(fn);
  };
}

const languageVersion = () => version;

// The look-up for a view: the view re-renders whenever the language changes.
export function useText(): typeof text {
  useSyncExternalStore(subscribeLanguage, languageVersion, languageVersion);
  return text;
}

// The id of the language shown, for views that show it.
export function useCurrentLanguage(): string {
  return useSyncExternalStore(subscribeLanguage, currentLanguage, currentLanguage);
}

// Application errors read through the same catalog and the same current language.
setErrorCatalog({ lookup });
