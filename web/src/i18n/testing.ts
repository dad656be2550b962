// For the catalog's tests: the page's source files under a folder, tests left out.
import { readdirSync, statSync } from "node:fs";
import { join } from "node:path";

/** @testOnly */
export function sourceFiles(folder: string): string[] {
  const out: string[] = [];
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) out.push(...sourceFiles(path));
    else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name)) out.push(path);
  }
  return out;
}
