import { afterEach, describe, expect, it } from "vitest";
import { isFavorite, readPopupOptions, toggledFavorites, withRecent, withRenamed, POPUP_OPTIONS_KEY } from "./prefs";

const b = (name: string, remote = false) => ({ name, remote });

describe("favourite branches", () => {
  it("without a stored list, are local main and master of any remote", () => {
    expect(isFavorite(null, b("main"))).toBe(true);
    expect(isFavorite(null, b("master"))).toBe(true);
    expect(isFavorite(null, b("origin/master", true))).toBe(true);
    expect(isFavorite(null, b("upstream/main", true))).toBe(true);
    expect(isFavorite(null, b("develop"))).toBe(false);
    expect(isFavorite(null, b("origin/feature/main-page", true))).toBe(false);
    expect(isFavorite(null, b("main2"))).toBe(false);
  });

  it("with a stored list, are exactly its names", () => {
    expect(isFavorite([], b("main"))).toBe(false);
    expect(isFavorite(["develop"], b("develop"))).toBe(true);
  });

  it("a first toggle stores the defaults with the change", () => {
    const all = [b("main"), b("develop"), b("origin/master", true)];
    expect(toggledFavorites(null, all, ["develop"])).toEqual(["main", "origin/master", "develop"]);
    expect(toggledFavorites(null, all, ["main"])).toEqual(["origin/master"]);
    expect(toggledFavorites(["develop"], all, ["develop"])).toEqual([]);
  });
});

describe("recent branches", () => {
  it("puts the new branch first, then the previous one, without duplicates", () => {
    expect(withRecent(["a", "b", "c"], "c", "d")).toEqual(["d", "c", "a", "b"]);
    expect(withRecent(["a", "b"], "a", "b")).toEqual(["b", "a"]);
    expect(withRecent([], null, "x")).toEqual(["x"]);
  });

  it("keeps at most 20", () => {
    const many = Array.from({ length: 20 }, (_, i) => `b${i}`);
    const next = withRecent(many, "b0", "new");
    expect(next).toHaveLength(20);
    expect(next.slice(0, 2)).toEqual(["new", "b0"]);
    expect(next).not.toContain("b19");
  });

  it("replaces a renamed branch by its new name", () => {
    expect(withRenamed(["a", "old", "b"], "old", "new")).toEqual(["new", "a", "b"]);
    expect(withRenamed(["a"], "old", "new")).toEqual(["new", "a"]);
  });
});

describe("popup options", () => {
  const store = new Map<string, string>();
  const fake = {
    getItem: (k: string) => store.get(k) ?? null,
    setItem: (k: string, v: string) => void store.set(k, v),
    removeItem: (k: string) => void store.delete(k),
  };
  const saved = Object.getOwnPropertyDescriptor(globalThis, "localStorage");
  afterEach(() => {
    store.clear();
    if (saved) Object.defineProperty(globalThis, "localStorage", saved);
    else delete (globalThis as { localStorage?: unknown }).localStorage;
  });

  it("reads the defaults and ignores values that are not booleans", () => {
    Object.defineProperty(globalThis, "localStorage", { value: fake, configurable: true });
    expect(readPopupOptions()).toEqual({ groupByPrefix: true, showRecent: true, showTags: true });
    store.set(POPUP_OPTIONS_KEY, JSON.stringify({ groupByPrefix: false, showRecent: "no", showTags: 0 }));
    expect(readPopupOptions()).toEqual({ groupByPrefix: false, showRecent: true, showTags: true });
    store.set(POPUP_OPTIONS_KEY, "{broken");
    expect(readPopupOptions()).toEqual({ groupByPrefix: true, showRecent: true, showTags: true });
  });
});
