// The layer pictures' check on a copy of the files it reads: as they stand, docs/architecture.md
// passes; a picture edited by hand, or a table changed without the picture, each fail it, naming
// the first line that differs; --write then brings the picture back in step with the table.
// The folder rule's check reads the same tables: as they stand they pass; a sub-folder's library
// declared before its parent's (in src/CMakeLists.txt or a cmake file it includes) and a page area
// a/b declared before a each fail it, naming the folder that sits below its parent.
import { spawnSync } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

const REPO = join(dirname(fileURLToPath(import.meta.url)), "../..");
const SCRIPT = join(REPO, "scripts/layer-pictures.mjs");
const FOLDERS = join(REPO, "scripts/check-folders.mjs");
const FILES = [
  "docs/architecture.md",
  "src/CMakeLists.txt",
  "cmake",
  "programs/CMakeLists.txt",
  "web/.dependency-cruiser.cjs",
];

let root;
const runScript = (script, ...args) => {
  const result = spawnSync(process.execPath, [script, ...args, "--root", root], { encoding: "utf8" });
  return { status: result.status, out: `${result.stdout}${result.stderr}` };
};
const run = (...args) => runScript(SCRIPT, ...args);
// Replaces one text (or the first match of a pattern) of a copied file, which must hold it.
const change = (file, from, to) => {
  const text = readFileSync(join(root, file), "utf8");
  if (typeof from === "string") expect(text).toContain(from);
  else expect(text).toMatch(from);
  writeFileSync(join(root, file), text.replace(from, to));
};

beforeEach(() => {
  root = mkdtempSync(join(tmpdir(), "tarnwick-layer-pictures-"));
  for (const name of FILES) {
    mkdirSync(dirname(join(root, name)), { recursive: true });
    cpSync(join(REPO, name), join(root, name), { recursive: true });
  }
});
afterEach(() => rmSync(root, { recursive: true, force: true }));

// [case, file, text, changed text, what the picture shows once written: null for the picture as it
// was before the change]
const DRIFTS = [
  ["the back end's picture edited by hand", "docs/architecture.md", /\n {2}leases +─> [^\n]*/, "", null],
  ["the page's picture edited by hand", "docs/architecture.md", /\n {2}goto +─> editor\n/, "\n", null],
  [
    "a library's DEPS changed",
    "src/CMakeLists.txt",
    /tarnwick_library\(leases DEPS core/,
    "tarnwick_library(leases DEPS core questions",
    /\n {2}leases +─> questions, /,
  ],
  [
    "a library declared in an included cmake file",
    "cmake/AppShell.cmake",
    /tarnwick_library\(shell\/http DEPS core/,
    "tarnwick_library(shell/http DEPS core platform",
    /\n {2}shell\/http +─> platform, /,
  ],
  [
    "an area added to the page's table",
    "web/.dependency-cruiser.cjs",
    /\n {2}goto: \[[^\]]*\],\n/,
    (line) => `${line}  planted: ["goto", "threads"],\n`,
    /\n {2}planted +─> goto, threads\n/,
  ],
];

describe("the layer pictures' check", () => {
  it("passes the pictures as they stand", () => {
    const { status, out } = run("--check");
    expect(out).toBe("");
    expect(status).toBe(0);
  });

  it.each(DRIFTS)("fails on %s, and --write mends it", (_, file, from, to, written) => {
    const before = readFileSync(join(root, "docs/architecture.md"), "utf8");
    change(file, from, to);
    const drifted = run("--check");
    expect(drifted.status).toBe(1);
    expect(drifted.out).toMatch(/the layer pictures of docs\/architecture\.md differ from their tables from line \d+/);

    expect(run("--write").status).toBe(0);
    const after = readFileSync(join(root, "docs/architecture.md"), "utf8");
    if (written) expect(after).toMatch(written);
    else expect(after).toBe(before);
    expect(run("--check")).toEqual({ status: 0, out: "" });
  });

  it("fails on a picture whose markers are gone", () => {
    change("docs/architecture.md", "<!-- page layers: end -->", "");
    const { status, out } = run("--check");
    expect(status).toBe(1);
    expect(out).toMatch(/lacks the markers of the page picture/);
  });
});

// [case, file, text, planted text, the line the check names]
const BELOW_PARENT = [
  [
    "a sub-folder's library declared before its parent's",
    "src/CMakeLists.txt",
    /tarnwick_library\(git DEPS/,
    "tarnwick_library(git/hooks DEPS core)\n$&",
    "src/git/hooks is declared before src/git",
  ],
  [
    "a room declared before its area, in a cmake file the list includes",
    "cmake/AppShell.cmake",
    /tarnwick_library\(shell\/http /,
    "tarnwick_library(mobile/pairing DEPS core)\n$&",
    "src/mobile/pairing is declared before src/mobile",
  ],
  [
    "a room below its parent when a nearer parent folder is a library too",
    "src/CMakeLists.txt",
    /tarnwick_library\(vcs\/history DEPS/,
    "tarnwick_library(vcs/remote/askpass DEPS core)\n$&",
    "src/vcs/remote/askpass is declared before src/vcs/remote",
  ],
  [
    "a page area's sub-folder declared before the area",
    "web/.dependency-cruiser.cjs",
    /\n {2}applog: \[\],/,
    '$&\n  "vcs/diff": [],',
    "web/src/vcs/diff comes before web/src/vcs",
  ],
];

describe("the folder rule's check", () => {
  it("passes the tables as they stand", () => {
    expect(runScript(FOLDERS)).toEqual({ status: 0, out: "" });
  });

  it.each(BELOW_PARENT)("fails on %s", (_, file, from, to, named) => {
    change(file, from, to);
    const { status, out } = runScript(FOLDERS);
    expect(status).toBe(1);
    expect(out).toContain(named);
    expect(out.trim().split("\n")).toHaveLength(2);
  });

  it("passes a sub-folder's library declared after its parent's", () => {
    change("src/CMakeLists.txt", /tarnwick_library\(wasm DEPS/, "tarnwick_library(git/hooks DEPS core git)\n$&");
    expect(runScript(FOLDERS).status).toBe(0);
  });
});
