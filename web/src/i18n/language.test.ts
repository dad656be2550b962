// The look-up and the language state of a page, with real pack maps.
import { afterEach, describe, expect, it, vi } from "vitest";
import { catalog, EN_US, takeWholeCatalog } from "./catalog";
import { countText, currentLanguage, loadWholeCatalog, setLanguage, subscribeLanguage, text } from "./language";
import { withAliases } from "./partKeys";

afterEach(() => {
  setLanguage(EN_US, null);
  vi.restoreAllMocks();
});

describe("text", () => {
  it("fills the placeholders it has fields for and keeps the others as written", () => {
    setLanguage("xx-TEST", {
      "about.version": "Version {version}",
      "close.paths": "{count} files in {path}: {path}",
      "close.plain": "Nothing to fill",
    });
    const cases: Array<[string, Record<string, unknown> | undefined, string]> = [
      ["about.version", { version: "0.2.1" }, "Version 0.2.1"],
      ["about.version", undefined, "Version {version}"],
      ["about.version", {}, "Version {version}"],
      ["about.version", { other: 1 }, "Version {version}"],
      ["close.paths", { count: 2, path: "/a b" }, "2 files in /a b: /a b"],
      ["close.paths", { count: 0 }, "0 files in {path}: {path}"],
      ["close.plain", { count: 3 }, "Nothing to fill"],
    ];
    for (const [key, params, expected] of cases) expect(text(key, params)).toBe(expected);
  });

  it("does not take a placeholder's value from the object's prototype", () => {
    setLanguage("xx-TEST", { "x.proto": "{toString} and {constructor}" });
    expect(text("x.proto", {})).toBe("{toString} and {constructor}");
  });

  it("picks the .one text for a count of 1 and the .other text otherwise", () => {
    setLanguage("xx-TEST", {
      "lsp.age.minutes.one": "{count} minute ago",
      "lsp.age.minutes.other": "{count} minutes ago",
    });
    expect([0, 1, 2].map((n) => countText("lsp.age.minutes", n))).toEqual([
      "0 minutes ago",
      "1 minute ago",
      "2 minutes ago",
    ]);
  });

  it("falls back to the English text of a key the pack lacks", () => {
    const key = "language.title";
    setLanguage("es-ES", { "language.hint": "Pista" });
    expect(text("language.hint")).toBe("Pista");
    expect(text(key)).toBe(catalog[key]);
    expect(currentLanguage()).toBe("es-ES");
  });

  it("answers a key nobody has with the key itself and warns once per look-up", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(text("nowhere.toBeFound")).toBe("nowhere.toBeFound");
    expect(text("nowhere.toBeFound", { n: 1 })).toBe("nowhere.toBeFound");
    expect(warn.mock.calls).toEqual([
      ["[i18n] no key 'nowhere.toBeFound' in the original catalogue"],
      ["[i18n] no key 'nowhere.toBeFound' in the original catalogue"],
    ]);
  });

  it("tells every subscriber of each change until it unsubscribes", () => {
    const seen: string[] = [];
    const stop = subscribeLanguage(() => seen.push(currentLanguage()));
    setLanguage("es-ES", {});
    setLanguage(EN_US, null);
    stop();
    setLanguage("fr-FR", {});
    expect(seen).toEqual(["es-ES", EN_US]);
  });
});

describe("a pack's other keys", () => {
  it("are read once the whole catalog brings them, for a pack taken before it came too", async () => {
    // As in a window whose pack came before its areas: the pairs not known yet.
    takeWholeCatalog({}, (map) => map);
    try {
      setLanguage("es-ES", { "project.open": "Abrir" });
      expect([text("project.open"), text("welcome.row.open")]).toEqual(["Abrir", "Open"]);
      takeWholeCatalog({}, withAliases);
      await loadWholeCatalog();
      expect([text("project.open"), text("welcome.row.open")]).toEqual(["Abrir", "Abrir"]);
      setLanguage("fr-FR", { "welcome.row.open": "Ouvrir" });
      expect(text("project.open")).toBe("Ouvrir");
    } finally {
      takeWholeCatalog({}, withAliases);
    }
  });
});
