// The settings pages' texts come with the pages (settingsTexts.ts), not with the whole catalog: no
// module a window may load without the pages names one of their keys, so no view shows such a key
// before its text is in; and the whole and the part together are every catalog file, once each.
import { readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { mergeNamespaceFiles } from "./catalog";
import { sourceFiles } from "./testing";

const SRC = join(dirname(fileURLToPath(import.meta.url)), "..");
const PHONE = join(SRC, "..", "phone", "src");
const PART = join(SRC, "i18n", "settingsTexts.ts");

const FILES = [...sourceFiles(SRC), ...sourceFiles(PHONE)];
const SOURCE = new Map(FILES.map((file) => [file, readFileSync(file, "utf8")]));

function resolved(from: string, spec: string): string | null {
  if (!spec.startsWith(".")) return null;
  const base = resolve(dirname(from), spec);
  for (const path of [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")])
    if (SOURCE.has(path)) return path;
  return null;
}

// A module's static imports (a type-only one loads nothing) and the modules it fetches later.
const STATIC =
  /(?:^|\n)\s*(?:import|export)\s+(?!type\s)[^;]*?\sfrom\s*["']([^"']+)["']|(?:^|\n)\s*import\s*["']([^"']+)["']/g;
const DYNAMIC = /import\(\s*["']([^"']+)["']\s*\)/g;
const imports = (file: string, pattern: RegExp) =>
  [...SOURCE.get(file)!.matchAll(pattern)].map((m) => resolved(file, m[1] ?? m[2])).filter((f) => f !== null);

// Every module that may be evaluated while the part is not in: from the page's entries and from every
// module fetched later, not going through a module that imports the part (it is in before them).
function loadedWithoutPart(): Set<string> {
  const importers = new Set(FILES.filter((file) => imports(file, STATIC).includes(PART)));
  const roots = [join(SRC, "main.tsx"), join(PHONE, "main.tsx"), ...FILES.flatMap((file) => imports(file, DYNAMIC))];
  const seen = new Set<string>();
  const todo = roots.filter((file) => !importers.has(file));
  while (todo.length > 0) {
    const file = todo.pop()!;
    if (seen.has(file) || file === PART) continue;
    seen.add(file);
    for (const next of imports(file, STATIC)) if (!importers.has(next)) todo.push(next);
  }
  return seen;
}

const partFiles = [...SOURCE.get(PART)!.matchAll(/"\.\/(en\/[A-Za-z]+\.ts)"/g)].map((m) => m[1]);
const partKeys = new Set(
  partFiles.flatMap((file) =>
    [...readFileSync(join(SRC, "i18n", file), "utf8").matchAll(/^\s*"([^"]+)":/gm)].map((m) => m[1]),
  ),
);
// The head of a key built at run time: `head.${…}` or "head." + …, two words or more.
const BUILT =
  /`([a-z][A-Za-z0-9]*(?:\.[A-Za-z0-9_-]+)+\.)\$\{|["']([a-z][A-Za-z0-9]*(?:\.[A-Za-z0-9_-]+)+\.)["']\s*\+/g;

function keysNamed(file: string): string[] {
  const source = SOURCE.get(file)!;
  const named = [...source.matchAll(/["'`]([a-z][A-Za-z0-9]*(?:\.[A-Za-z0-9_-]+)+)["'`]/g)]
    .map((m) => m[1])
    .filter((key) => partKeys.has(key));
  for (const m of source.matchAll(BUILT)) {
    const head = m[1] ?? m[2];
    const built = [...partKeys].find((key) => key.startsWith(head));
    if (built) named.push(`${head}… (${built})`);
  }
  return named;
}

describe("the settings pages' texts", () => {
  it("are named by no module a window may load without the settings pages", () => {
    const early = loadedWithoutPart();
    // The scan itself works: the frame's title bar is loaded at start, the editor settings' pages are not.
    expect(early).toContain(join(SRC, "frame", "MenuTitleBar.tsx"));
    expect(early).not.toContain(join(SRC, "settings", "editor", "ColorSchemePage.tsx"));
    const named = [...early]
      .filter((file) => !file.startsWith(join(SRC, "i18n")))
      .flatMap((file) => keysNamed(file).map((key) => `${relative(SRC, file)}: ${key}`));
    expect(named).toEqual([]);
  });

  it("finds a key named where the pages are not loaded, literal or built", () => {
    const key = [...partKeys].find((k) => k.startsWith("editorPages.ui.role."))!;
    SOURCE.set(join(SRC, "probe.ts"), `text("${key}"); text(\`editorPages.ui.role.\${name}\`);`);
    try {
      expect(keysNamed(join(SRC, "probe.ts"))).toEqual([key, `editorPages.ui.role.… (${key})`]);
    } finally {
      SOURCE.delete(join(SRC, "probe.ts"));
    }
  });

  it("and the whole catalog are every catalog file, each once, with no key given twice", () => {
    const whole = readFileSync(join(SRC, "i18n", "whole.ts"), "utf8");
    const left = [...whole.matchAll(/"!\.\/(en\/[A-Za-z]+\.ts)"/g)].map((m) => m[1]);
    expect(left.sort()).toEqual([...partFiles].sort());
    expect(partFiles.length).toBeGreaterThan(0);
    const files = import.meta.glob<{ default: () => Record<string, string> }>("./en/*.ts", { eager: true });
    expect(mergeNamespaceFiles(files).duplicates).toEqual([]);
  });
});
