#!/usr/bin/env node
// Prints the two layer pictures of docs/architecture.md from the tables the builds hold them by: the
// back end's from the tarnwick_library(<folder> DEPS …) calls of src/CMakeLists.txt (and the cmake/
// files it includes, in order) with the programs of programs/CMakeLists.txt, the page's from the
// FLOOR, AREAS and ROOF tables of web/.dependency-cruiser.cjs. Each picture is written between its
// marker comments in docs/architecture.md, so a picture cannot drift from its table.
//   layer-pictures.mjs [--root DIR]             print both pictures
//   layer-pictures.mjs --write [--root DIR]     write them into docs/architecture.md
//   layer-pictures.mjs --check [--root DIR]     exit 1 when docs/architecture.md differs from them
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { backEndLibraries, cmakeCommands, pageTables } from "./layer-tables.mjs";

const args = process.argv.slice(2);
const mode = args.includes("--write") ? "write" : args.includes("--check") ? "check" : "print";
const rootAt = args.indexOf("--root");
const root = rootAt >= 0 ? resolve(args[rootAt + 1]) : join(dirname(fileURLToPath(import.meta.url)), "..");
const DOC = "docs/architecture.md";
const WIDTH = 100;
const ARROW = " ─> ";

// The programs of programs/CMakeLists.txt (executables and loaded modules) with the libraries they link.
function programs(libraries) {
  const byTarget = new Map(libraries.map(({ name }) => [`tarnwick_${name.replaceAll("/", "_")}`, name]));
  const found = new Map();
  for (const [name, argv] of cmakeCommands(root, join(root, "programs/CMakeLists.txt"))) {
    if (name === "add_executable" || (name === "add_library" && argv[1] === "MODULE")) found.set(argv[0], []);
    if (name === "target_link_libraries" && found.has(argv[0]))
      for (const word of argv.slice(1))
        for (const [, target] of word.matchAll(/(tarnwick_[a-z0-9_]+)/g))
          if (byTarget.has(target)) found.get(argv[0]).push(byTarget.get(target));
  }
  return [...found].map(([name, deps]) => ({ name, deps }));
}

// `name ─> a, b, c`, the names padded to `pad` and the list wrapped under its first entry.
function edgeLines(indent, pad, name, deps) {
  const head = `${indent}${name.padEnd(pad)}`;
  if (deps.length === 0) return [head.trimEnd()];
  const hang = " ".repeat(head.length + ARROW.length);
  const lines = [];
  let line = `${head}${ARROW}${deps[0]}`;
  for (const dep of deps.slice(1)) {
    if (line.length + dep.length + 2 > WIDTH) {
      lines.push(`${line},`);
      line = `${hang}${dep}`;
    } else {
      line += `, ${dep}`;
    }
  }
  lines.push(line);
  return lines;
}

function backEndPicture() {
  const libraries = backEndLibraries(root);
  // Every library names core: said once, left out of each list.
  const allCore = libraries.every(({ name, deps }) => name === "core" || deps.includes("core"));
  const shown = (deps) => (allCore ? deps.filter((dep) => dep !== "core") : deps);
  const progs = programs(libraries);
  const pad = Math.max(...[...libraries, ...progs].map(({ name }) => name.length));
  const lines = ["programs"];
  for (const { name, deps } of progs) lines.push(...edgeLines("  ", pad, name, deps));
  lines.push(
    allCore
      ? "libraries, each above every library it names (all name core)"
      : "libraries, each above every library it names",
  );
  for (const { name, deps } of [...libraries].reverse()) lines.push(...edgeLines("  ", pad, name, shown(deps)));
  return lines;
}

function pagePicture() {
  const { FLOOR, AREAS, ROOF } = pageTables(root);
  const layers = [
    ["roof", ROOF, "each imports the floor, every area and the roof folders it names"],
    ["areas", AREAS, "each imports the floor and the areas it names"],
    ["floor", FLOOR, "each imports the floor folders it names"],
  ];
  const pad = Math.max(...layers.flatMap(([, table]) => Object.keys(table).map((name) => name.length)));
  const lines = [];
  for (const [layer, table, rule] of layers) {
    lines.push(`${layer}: ${rule}`);
    // Top first; the names that import nothing of their layer together at its foot.
    const entries = Object.entries(table).reverse();
    for (const [name, deps] of entries.filter(([, deps]) => deps.length > 0))
      lines.push(...edgeLines("  ", pad, name, [...deps]));
    const alone = entries.filter(([, deps]) => deps.length === 0).map(([name]) => name);
    if (alone.length) {
      let line = " ";
      for (const name of alone.reverse()) {
        if (line.length + name.length + 1 > WIDTH) {
          lines.push(line);
          line = " ";
        }
        line += ` ${name}`;
      }
      lines.push(line);
    }
  }
  return lines;
}

const PICTURES = [
  ["back-end", backEndPicture],
  ["page", pagePicture],
];
const marker = (name, end) => `<!-- ${name} layers: ${end ? "end" : "written by scripts/layer-pictures.mjs"} -->`;
const block = (name, lines) => [marker(name, false), "```", ...lines, "```", marker(name, true)].join("\n");

if (mode === "print") {
  for (const [name, picture] of PICTURES) process.stdout.write(`${block(name, picture())}\n`);
  process.exit(0);
}
const docFile = join(root, DOC);
const doc = readFileSync(docFile, "utf8");
let written = doc;
for (const [name, picture] of PICTURES) {
  const begin = written.indexOf(marker(name, false));
  const end = written.indexOf(marker(name, true));
  if (begin < 0 || end < begin) {
    console.error(
      `layer-pictures: ${DOC} lacks the markers of the ${name} picture ` +
        `(${marker(name, false)} … ${marker(name, true)})`,
    );
    process.exit(1);
  }
  written = written.slice(0, begin) + block(name, picture()) + written.slice(end + marker(name, true).length);
}
if (mode === "write") {
  if (written !== doc) writeFileSync(docFile, written);
  process.exit(0);
}
if (written !== doc) {
  const have = doc.split("\n");
  const want = written.split("\n");
  let line = 0;
  while (line < have.length && have[line] === want[line]) line++;
  console.error(
    `layer-pictures: the layer pictures of ${DOC} differ from their tables from line ${line + 1}:\n` +
      `  there:  ${have[line] ?? "(end of file)"}\n  tables: ${want[line] ?? "(end of file)"}\n` +
      "Write them with: node scripts/layer-pictures.mjs --write",
  );
  process.exit(1);
}
