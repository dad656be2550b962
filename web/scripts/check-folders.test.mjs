// The folder rule's check on a copy of the tables it reads: as they stand they pass; a sub-folder's
// library declared before its parent's (in src/CMakeLists.txt or a cmake file it includes) and a
// page area a/b declared before a each fail it, naming the folder that sits below its parent.
import { spawnSync } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

const REPO = join(dirname(fileURLToPath(import.meta.url)), "../..");
const SCRIPT = join(REPO, "scripts/check-folders.mjs");
const FILES = ["src/CMakeLists.txt", "cmake", "web/.dependency-cruiser.cjs"];

let root;
const run = () => {
  const result = spawnSync(process.execPath, [SCRIPT, "--root", root], { encoding: "utf8" });
  return { status: result.status, out: `${result.stdout}${result.stderr}` };
};
const change = (file, from, to) => {
  const text = readFileSync(join(root, file), "utf8");
  expect(text).toMatch(from);
  writeFileSync(join(root, file), text.replace(from, to));
};

beforeEach(() => {
  root = mkdtempSync(join(tmpdir(), "tarnwick-check-folders-"));
  for (const name of FILES) {
    mkdirSync(dirname(join(root, name)), { recursive: true });
    cpSync(join(REPO, name), join(root, name), { recursive: true });
  }
});
afterEach(() => rmSync(root, { recursive: true, force: true }));

// [case, file, text, planted text, the line the check names]
const PLANTED = [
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
    expect(run()).toEqual({ status: 0, out: "" });
  });

  it.each(PLANTED)("fails on %s", (_, file, from, to, named) => {
    change(file, from, to);
    const { status, out } = run();
    expect(status).toBe(1);
    expect(out).toContain(named);
    expect(out.trim().split("\n")).toHaveLength(2);
  });

  it("passes a sub-folder's library declared after its parent's", () => {
    change("src/CMakeLists.txt", /tarnwick_library\(wasm DEPS/, "tarnwick_library(git/hooks DEPS core git)\n$&");
    expect(run().status).toBe(0);
  });
});
