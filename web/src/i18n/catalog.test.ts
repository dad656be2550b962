// The built-in catalog: its namespace files merge without a key given twice, and every literal key the
// code looks up is in it.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it, vi } from "vitest";
import { catalog, catalogDuplicates, catalogOf, mergeNamespaceFiles, type Strings } from "./catalog";
import { sourceFiles } from "./testing";

const SRC = join(dirname(fileURLToPath(import.meta.url)), "..");
const SHIPPED = join(SRC, "..", "..", "resources", "languages");

const placeholders = (text: string) => [...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]).sort();

// text("key"), t("key") and countText("key", n) with a literal key.
const LITERAL_KEY = /(?<![\w.$])(text|t|countText)\(\s*(["'`])([^"'`$\\]+)\2\s*[,)]/g;

describe("the en-US catalog", () => {
  it("finds a key given by two files and keeps the first file's text", () => {
    const merged = mergeNamespaceFiles({
      "./en/b.ts": { default: () => ({ "b.one": "B", "a.shared": "from b" }) },
      "./en/a.ts": { default: () => ({ "a.one": "A", "a.shared": "from a" }) },
    });
    expect(merged.duplicates).toEqual(["a.shared (./en/a.ts, ./en/b.ts)"]);
    expect(merged.strings["a.shared"]).toBe("from a");
    expect(Object.keys(merged.strings).sort()).toEqual(["a.one", "a.shared", "b.one"]);
  });

  it("merges into the empty map it is given, the first file's text kept there too", () => {
    const into: Record<string, string> = Object.create(null);
    const merged = mergeNamespaceFiles(
      {
        "./en/b.ts": { default: () => ({ "b.one": "B", "a.shared": "from b" }) },
        "./en/a.ts": { default: () => ({ "a.one": "A", "a.shared": "from a" }) },
      },
      into,
    );
    expect(merged.strings).toBe(into);
    expect(into["a.shared"]).toBe("from a");
    expect(Object.keys(into).sort()).toEqual(["a.one", "a.shared", "b.one"]);
  });

  it("calls each file's function once over the takes, a file named again by a later take not merged again", () => {
    const calls: Record<string, number> = {};
    const file = (name: string, texts: Strings) => ({
      default: () => {
        calls[name] = (calls[name] ?? 0) + 1;
        return { ...texts };
      },
    });
    const a = file("a", { "a.one": "A" });
    const made = catalogOf({ "./en/a.ts": a });
    made.take({ "./en/a.ts": a, "./en/b.ts": file("b", { "b.one": "B" }) });
    made.take({ "./en/c.ts": file("c", { "c.one": "C" }) });
    expect(calls).toEqual({ a: 1, b: 1, c: 1 });
    expect({ ...made.strings }).toEqual({ "a.one": "A", "b.one": "B", "c.one": "C" });
    expect(made.duplicates).toEqual([]);
  });

  it("names a key a later file gives again and keeps the first file's text, as one merge would", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    try {
      const made = catalogOf({ "./en/b.ts": { default: () => ({ "b.one": "B", "a.shared": "from b" }) } });
      made.take({ "./en/a.ts": { default: () => ({ "a.one": "A", "a.shared": "from a" }) } });
      expect(made.duplicates).toEqual(["a.shared (./en/a.ts, ./en/b.ts)"]);
      expect(made.strings["a.shared"]).toBe("from a");
      expect(Object.keys(made.strings).sort()).toEqual(["a.one", "a.shared", "b.one"]);
      expect(error).toHaveBeenCalledTimes(1);
    } finally {
      error.mockRestore();
    }
  });

  it("gives every text taken after the pairs came its other key too", () => {
    const made = catalogOf({ "./en/a.ts": { default: () => ({ "a.ours": "A" }) } });
    const withAliases = (map: Strings) => {
      for (const [named, ours] of [
        ["a.named", "a.ours"],
        ["b.named", "b.ours"],
      ])
        if (ours in map && !(named in map)) map[named] = map[ours];
      return map;
    };
    made.take({ "./en/c.ts": { default: () => ({ "c.one": "C" }) } }, withAliases);
    expect(made.strings["a.named"]).toBe("A");
    made.take({ "./en/b.ts": { default: () => ({ "b.ours": "B" }) } });
    expect(made.strings["b.named"]).toBe("B");
    expect(made.duplicates).toEqual([]);
  });

  it("has every file give its texts through a function, which answers a fresh map each time", () => {
    const files = import.meta.glob<{ default: unknown }>("./en/*.ts", { eager: true });
    const named = Object.keys(files);
    expect(named.length).toBeGreaterThan(60);
    expect(named.filter((name) => typeof files[name].default !== "function")).toEqual([]);
    const { default: boot } = files["./en/boot.ts"] as { default: () => Strings };
    expect(boot()).not.toBe(boot());
    expect(boot()["crash.title"]).toBe(catalog["crash.title"]);
  });

  it("has no key given by two of its files", () => {
    expect(catalogDuplicates).toEqual([]);
  });

  it("names every key as two to six dot-separated camelCase words", () => {
    // A word may join a page and its sub-page with an underscore ("general_autoImport"), or be an id
    // with hyphens ("main-menu"): the forms some texts are known by.
    const KEY = /^[a-z][A-Za-z0-9]*(\.[A-Za-z0-9]+([_-][a-z][A-Za-z0-9]*)*){1,5}$/;
    const bad = Object.keys(catalog).filter((key) => !KEY.test(key));
    expect(bad).toEqual([]);
    const accepted = [
      "editorPages.general_autoImport.keyword.import",
      "settings.page.codeStyle_other",
      "settings.keymap.group.project-view-popup-menu",
      "mobile.thread.state.not_started",
    ];
    expect(accepted.filter((key) => !KEY.test(key))).toEqual([]);
    const refused = [
      "editorPages.general_",
      "editorPages._general",
      "editorPages.general__x",
      "editorPages.a_B",
      "a.b--c",
    ];
    expect(refused.filter((key) => KEY.test(key))).toEqual([]);
  });

  it("has every literal key the code looks up", () => {
    const missing: string[] = [];
    const seen = new Set<string>();
    for (const file of sourceFiles(SRC)) {
      const source = readFileSync(file, "utf8");
      for (const match of source.matchAll(LITERAL_KEY)) {
        const key = match[1] === "countText" ? `${match[3]}.one` : match[3];
        seen.add(key);
        if (!(key in catalog)) missing.push(`${relative(SRC, file)}: ${key}`);
        if (match[1] === "countText" && !(`${match[3]}.other` in catalog)) {
          missing.push(`${relative(SRC, file)}: ${match[3]}.other`);
        }
      }
    }
    expect(missing).toEqual([]);
    // The scan itself works: the language section's keys are among those it found.
    expect(seen).toContain("language.title");
  });

  it("carries the texts no view shows yet, so a language pack can translate them", () => {
    const plan = [
      ...["creatingBoth", "descriptionHint", "descriptionLabel", "descriptionPlaceholder", "doIt", "folderOnce"],
      ...["implAgent", "implBranch", "intro", "laneOffers", "modelUnreadable", "mountedInBoth", "namesTrimmed"],
      ...["noPrefix", "noProfiles", "notGovernance", "nothingToImplement", "pickBothProfiles", "pickImplProfile"],
      ...["pickSpecProfile", "sameBranch", "specAgent", "specBranch", "willCreate"],
    ];
    const project = [
      ...["closeShort", "console", "createInFolder", "folderGone", "nameLabel", "openConsoleIn", "pickMainFolder"],
      ...["recent", "settingsShort", "viewFlat", "viewFolders", "welcomeHint"],
    ];
    const keys = [
      ...plan.map((word) => `plan.${word}`),
      ...project.map((word) => `project.${word}`),
      "thread.existing",
      "governance.pickFolderTitle",
    ];
    expect(keys.filter((key) => !(key in catalog))).toEqual([]);
    expect(
      Object.keys(catalog)
        .filter((key) => key.startsWith("plan."))
        .sort(),
    ).toEqual(plan.map((word) => `plan.${word}`).sort());
  });

  it("is what the shipped packs translate: their keys and placeholders are the catalog's", () => {
    const files = readdirSync(SHIPPED).filter((name) => name.endsWith(".json"));
    expect(files).toContain("es-ES.json");
    const wrong: string[] = [];
    for (const file of files) {
      const pack = JSON.parse(readFileSync(join(SHIPPED, file), "utf8"));
      expect(typeof pack.name, file).toBe("string");
      for (const [key, value] of Object.entries(pack.strings as Record<string, string>)) {
        if (!(key in catalog)) wrong.push(`${file}: ${key} is not in the catalog`);
        else if (placeholders(value).join() !== placeholders(catalog[key]).join())
          wrong.push(`${file}: ${key} has {${placeholders(value).join("}, {")}}`);
      }
    }
    expect(wrong).toEqual([]);
  });
});
