// The layer tables the builds hold, read for the scripts that draw or check them: the back end's
// libraries from the tarnwick_library(<folder> DEPS …) calls of src/CMakeLists.txt (and the cmake/
// files it includes, in order), and the page's FLOOR, AREAS and ROOF of web/.dependency-cruiser.cjs.
import { existsSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import vm from "node:vm";

// A CMake file's commands in order: [name, arguments], comments dropped, `include()` of another file
// of the tree followed where it stands.
export function cmakeCommands(root, file, seen = new Set()) {
  if (seen.has(file)) return [];
  seen.add(file);
  const text = readFileSync(file, "utf8").replace(/#[^\n]*/g, "");
  const commands = [];
  const start = /\b([A-Za-z_][A-Za-z0-9_]*)\s*\(/g;
  let m;
  while ((m = start.exec(text))) {
    let depth = 1;
    let i = start.lastIndex;
    for (; i < text.length && depth > 0; ++i) {
      if (text[i] === "(") depth++;
      else if (text[i] === ")") depth--;
    }
    const argv = text.slice(start.lastIndex, i - 1).trim().split(/\s+/).filter(Boolean);
    start.lastIndex = i;
    if (m[1] === "include" && argv.length === 1) {
      const path = argv[0]
        .replace("${PROJECT_SOURCE_DIR}", root)
        .replace("${TARNWICK_SRC_DIR}", join(root, "src"));
      if (!path.includes("${") && existsSync(path)) commands.push(...cmakeCommands(root, path, seen));
    } else {
      commands.push([m[1], argv]);
    }
  }
  return commands;
}

// The back end's libraries in declaration order, each with the folders it names.
export function backEndLibraries(root) {
  const libraries = [];
  for (const [name, argv] of cmakeCommands(root, join(root, "src/CMakeLists.txt"))) {
    if (name !== "tarnwick_library") continue;
    const deps = [];
    let inDeps = false;
    for (const word of argv.slice(1)) {
      if (/^[A-Z_]+$/.test(word)) inDeps = word === "DEPS";
      else if (inDeps) deps.push(word);
    }
    libraries.push({ name: argv[0], deps });
  }
  if (libraries.length === 0) throw new Error("src/CMakeLists.txt declares no tarnwick_library");
  return libraries;
}

// FLOOR, AREAS and ROOF as the configuration declares them, read by running it with its tables exposed.
export function pageTables(root) {
  const file = join(root, "web/.dependency-cruiser.cjs");
  const context = { module: { exports: {} }, require: createRequire(file) };
  context.exports = context.module.exports;
  return vm.runInNewContext(`${readFileSync(file, "utf8")}\n;({ FLOOR, AREAS, ROOF });`, context, { filename: file });
}
