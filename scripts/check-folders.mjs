#!/usr/bin/env node
// The folder rule: a library in a sub-folder sits above the library of its parent folder, so a path
// tells which may use which (src/a/b may use src/a, src/a may not use src/a/b). On the back end a
// tarnwick_library(a/b …) is declared after tarnwick_library(a …) in src/CMakeLists.txt (and the
// cmake/ files it includes, in order); on the page a name a/b of FLOOR, AREAS and ROOF in
// web/.dependency-cruiser.cjs comes after a, the three tables read bottom to top. Exits 1 naming each
// library or area that sits below its parent.
//   check-folders.mjs [--root DIR]
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { backEndLibraries, pageTables } from "./layer-tables.mjs";

const args = process.argv.slice(2);
const rootAt = args.indexOf("--root");
const root = rootAt >= 0 ? resolve(args[rootAt + 1]) : join(dirname(fileURLToPath(import.meta.url)), "..");

// Each name of `names` (bottom first) whose nearest parent folder among them comes after it.
function belowTheirParent(names) {
  const position = new Map(names.map((name, at) => [name, at]));
  const found = [];
  names.forEach((name, at) => {
    for (let cut = name.lastIndexOf("/"); cut > 0; cut = name.lastIndexOf("/", cut - 1)) {
      const parent = name.slice(0, cut);
      if (!position.has(parent)) continue;
      if (position.get(parent) > at) found.push([name, parent]);
      break;
    }
  });
  return found;
}

const { FLOOR, AREAS, ROOF } = pageTables(root);
const faults = [
  ...belowTheirParent(backEndLibraries(root).map(({ name }) => name)).map(
    ([name, parent]) => `src/${name} is declared before src/${parent} (src/CMakeLists.txt)`,
  ),
  ...belowTheirParent([FLOOR, AREAS, ROOF].flatMap((table) => Object.keys(table))).map(
    ([name, parent]) => `web/src/${name} comes before web/src/${parent} (web/.dependency-cruiser.cjs)`,
  ),
];
if (faults.length > 0) {
  console.error("check-folders: a sub-folder's library sits above its parent's; these sit below it:");
  for (const fault of faults) console.error(`  ${fault}`);
  process.exit(1);
}
