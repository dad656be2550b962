import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { expect, test } from "vitest";

const files = import.meta.glob<{ default: () => Record<string, string> }>("../i18n/en/*.ts", { eager: true });
const catalog = Object.assign({}, ...Object.values(files).map((f) => f.default())) as Record<string, string>;

// The frame and the areas whose views it mounts.
const FOLDERS = ["frame", "machine", "projects", "settings", "shell", "threads", "uistate", "windows"];

// Every key the frame's code names in text("...") or as a title key is in the catalog.
test("the frame's catalog keys all have texts", () => {
  const src = join(dirname(fileURLToPath(import.meta.url)), "..");
  const files = FOLDERS.flatMap((folder) => readdirSync(join(src, folder)).map((name) => join(src, folder, name)));
  const keys = new Set<string>();
  for (const file of files) {
    if (!/\.tsx?$/.test(file) || /\.test\.tsx?$/.test(file)) continue;
    const source = readFileSync(file, "utf8");
    for (const m of source.matchAll(/\btext\(\s*"([^"]+)"/g)) keys.add(m[1]);
    for (const m of source.matchAll(/titleKey: "([^"]+)"/g)) keys.add(m[1]);
    for (const m of source.matchAll(/"((?:menu|window|statusBar|mainToolbar|titlebar)\.[A-Za-z.]+)"/g)) keys.add(m[1]);
  }
  expect(keys.size).toBeGreaterThan(50);
  expect([...keys].filter((k) => !(k in catalog))).toEqual([]);
});

// The menu's texts as the window's own words give them.
test.each([["menu.view.pendingQuestions.none", "No Pending Questions"]])("%s reads %s", (key, shown) => {
  expect(catalog[key]).toBe(shown);
});
