import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { expect, test } from "vitest";

const files = import.meta.glob<{ default: Record<string, string> }>("../i18n/en/*.ts", { eager: true });
const catalog = Object.assign({}, ...Object.values(files).map((f) => f.default)) as Record<string, string>;

// Every key the frame's code names in text("...") or as a title key is in the catalog.
test("the frame's catalog keys all have texts", () => {
  const here = dirname(fileURLToPath(import.meta.url));
  const keys = new Set<string>();
  for (const name of readdirSync(here)) {
    if (!/\.tsx?$/.test(name) || name.endsWith(".test.ts")) continue;
    const source = readFileSync(join(here, name), "utf8");
    for (const m of source.matchAll(/\btext\(\s*"([^"]+)"/g)) keys.add(m[1]);
    for (const m of source.matchAll(/titleKey: "([^"]+)"/g)) keys.add(m[1]);
    for (const m of source.matchAll(/"((?:menu|window|statusBar|mainToolbar|titlebar)\.[A-Za-z.]+)"/g)) keys.add(m[1]);
  }
  expect(keys.size).toBeGreaterThan(50);
  expect([...keys].filter((k) => !(k in catalog))).toEqual([]);
});
