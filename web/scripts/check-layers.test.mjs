// The layer check on a copy of the page's sources: untouched, it passes; an upward import, an import
// of an area the graph does not put below, an import of the roof, a cycle between two files and a
// phone file importing more than the floor each fail it, naming the rule and the import; a table that
// names a name declared below it fails it, naming the table and both names.
import { spawnSync } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

const WEB = join(dirname(fileURLToPath(import.meta.url)), "..");
const CRUISE = join(WEB, "node_modules/dependency-cruiser/bin/dependency-cruise.mjs");
// The folders and options of `npm run check:layers`, so the test runs the check as it stands.
const CHECK = JSON.parse(readFileSync(join(WEB, "package.json"), "utf8"))
  .scripts["check:layers"].split(" ")
  .slice(1);

const VIOLATIONS = [
  [
    "an upward import (projects sits below threads)",
    {
      "src/projects/planted.ts": `import { threadsState } from "../threads/store";\nexport const n = () => threadsState.get().list.length;\n`,
    },
    /layers-projects: src\/projects\/planted\.ts → src\/threads\/store\.ts/,
  ],
  [
    "a sideways import outside the graph (applog and machine are not related)",
    {
      "src/applog/planted.ts": `import { machineLoad } from "../machine/store";\nexport const load = () => machineLoad.get();\n`,
    },
    /layers-applog: src\/applog\/planted\.ts → src\/machine\/store\.ts/,
  ],
  [
    "an area importing the roof",
    { "src/vcs/planted.ts": `export { useShownProject } from "../frame/shown";\n` },
    /layers-vcs: src\/vcs\/planted\.ts → src\/frame\/shown\.ts/,
  ],
  [
    "the floor importing an area",
    { "src/floor/planted.ts": `import "../applog/store";\n` },
    /layers-floor: src\/floor\/planted\.ts → src\/applog\/store\.ts/,
  ],
  [
    "a cycle between two files of one area",
    {
      "src/applog/plantedA.ts": `import { b } from "./plantedB";\nexport const a = () => b();\n`,
      "src/applog/plantedB.ts": `import { a } from "./plantedA";\nexport const b = (): number => (a ? 1 : 0);\n`,
    },
    /no-file-cycle: src\/applog\/plantedA\.ts →\s+src\/applog\/plantedB\.ts →\s+src\/applog\/plantedA\.ts/,
  ],
  [
    "a folder no layer declares",
    { "src/stray/thing.ts": `import { text } from "../i18n";\nexport const t = () => text("app.name");\n` },
    /layers-undeclared: src\/stray\/thing\.ts → src\/i18n/,
  ],
  [
    "a phone file importing an area",
    { "phone/src/planted.ts": `export { threadsState } from "../../src/threads/store";\n` },
    /layers-phone: phone\/src\/planted\.ts → src\/threads\/store\.ts/,
  ],
  [
    "the desktop page importing the phone page",
    { "src/applog/plantedPhone.ts": `export { failureText } from "../../phone/src/load";\n` },
    /layers-phone-apart: src\/applog\/plantedPhone\.ts → phone\/src\/load\.ts/,
  ],
];

// Lines of the graph's tables changed in the copy's configuration: [case, line, changed line, problem].
const TABLE_FAULTS = [
  [
    "an area naming an area declared after it (projects and threads would import each other)",
    `  projects: ["windows"],`,
    `  projects: ["windows", "threads"],`,
    /AREAS: "projects" lists "threads", which is not declared above it/,
  ],
  [
    "a roof folder naming one declared after it",
    `  boot: [],`,
    `  boot: ["workbench"],`,
    /ROOF: "boot" lists "workbench", which is not declared above it/,
  ],
];

let root;

function cruise() {
  const run = spawnSync(
    process.execPath,
    [CRUISE, ...CHECK],
    // The names are matched as plain text: a colouring terminal setting in the environment must not
    // reach the reporter.
    { cwd: root, encoding: "utf8", env: { ...process.env, FORCE_COLOR: "0", NO_COLOR: "1" } },
  );
  return { status: run.status, out: `${run.stdout}${run.stderr}` };
}

// A run over the whole page takes seconds, and many times that on a loaded two-core machine: the
// planted faults touch separate files, so one run reports all of them.
const RUN_LIMIT = 300_000;

beforeAll(() => {
  root = mkdtempSync(join(tmpdir(), "tarnwick-layers-"));
  for (const name of ["src", "phone/src", ".dependency-cruiser.cjs", "tsconfig.json"])
    cpSync(join(WEB, name), join(root, name), { recursive: true });
  symlinkSync(join(WEB, "node_modules"), join(root, "node_modules"));
});
afterAll(() => rmSync(root, { recursive: true, force: true }));

describe("the page-layer check", () => {
  it(
    "passes the page as it stands",
    () => {
      const { status, out } = cruise();
      expect(out).toMatch(/no dependency violations found/);
      expect(status).toBe(0);
    },
    RUN_LIMIT,
  );

  describe.each(TABLE_FAULTS)("with %s", (_name, line, changed, problem) => {
    const config = () => join(root, ".dependency-cruiser.cjs");
    let result;
    beforeAll(() => {
      const text = readFileSync(config(), "utf8");
      expect(text).toContain(line);
      writeFileSync(config(), text.replace(line, changed));
      result = cruise();
    }, RUN_LIMIT);
    afterAll(() => cpSync(join(WEB, ".dependency-cruiser.cjs"), config()));

    it("fails, naming the table and both names", () => {
      expect(result.out).toMatch(problem);
      expect(result.status).not.toBe(0);
    });
  });

  describe("with faults planted", () => {
    let result;
    beforeAll(() => {
      for (const [, files] of VIOLATIONS)
        for (const [path, text] of Object.entries(files)) {
          mkdirSync(dirname(join(root, path)), { recursive: true });
          writeFileSync(join(root, path), text, { flag: "w" });
        }
      result = cruise();
    }, RUN_LIMIT);

    it("fails", () => expect(result.status).not.toBe(0));
    it.each(VIOLATIONS)("names %s", (_name, _files, problem) => expect(result.out).toMatch(problem));
  });
});
