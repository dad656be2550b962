// The page-area check on a small tree of its own: clean, it passes; each planted violation fails it
// with the file, the line and what is wrong.
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { checkExports, checkTree } from "./check-areas.mjs";

const SCRIPT = join(dirname(fileURLToPath(import.meta.url)), "check-areas.mjs");

const CLEAN = {
  "src/app/command_table.cpp": `
constexpr std::array kCommands = std::to_array<CommandSpec>({
    {"thing_get", asynchronous, &things::thing_get},
    {"thing_set", CommandMode::in_dispatcher, &things::thing_set},
});
constexpr std::array kE2eCommands = std::to_array<CommandSpec>({
    {"e2e_poke", synchronous, &e2e_poke},
});`,
  "src/shell/shell.cpp": `constexpr std::string_view kEmitCommand = "__emit";`,
  "src/shell/webkit/builtins.cpp": `if (key == "window:minimize") return nullptr;`,
  "web/src/ipc/index.ts": `
export async function invoke(cmd: string, args = {}) {
  return fetch("/__ipc/invoke", { method: "POST", body: JSON.stringify({ cmd, args }) });
}
export const emit = (event: string) => invoke("__emit", { event });
export function subscribe(event: string, handler: () => void) { return () => {}; }`,
  "web/src/things/api.ts": `
import { invoke, subscribe } from "../ipc";
// invoke("thing_gone") in a comment is no call.
export const thingGet = () => invoke<{ a: Array<number> }>("thing_get");
export const thingSet = (v: number) => invoke("thing_set", { v });
// A second wrapper in the same file is one file still.
export const thingGetFresh = () => invoke("thing_get", { fresh: true });
export const poke = () => invoke(\`e2e_poke\`);
export const minimize = () => invoke("window:minimize");
export const onThing = (f: () => void) => subscribe("thing_changed", f);
const pattern = /"thing_gone"/;`,
  "web/src/things/ThingView.tsx": `
import { errorText } from "../ipc";
import { thingGet } from "./api";
export function ThingView() { return <p title="it's">{errorText(thingGet)}</p>; }`,
  "web/src/things/thing.test.ts": `import { invoke } from "../ipc"; invoke("thing_gone");`,
};

const VIOLATIONS = [
  [
    "an unknown command in an api.ts",
    "web/src/things/api.ts",
    `import { invoke } from "../ipc";\nexport const gone = () =>\n  invoke("thing_gone");`,
    'web/src/things/api.ts:3: invokes "thing_gone", which has no back-end row',
  ],
  [
    "a command name that is not a literal",
    "web/src/things/api.ts",
    `import { invoke } from "../ipc";\nexport const any = (name: string) => invoke(name);`,
    "web/src/things/api.ts:2: a command is invoked by a name that is not a literal string",
  ],
  [
    "invoke imported by a view",
    "web/src/things/ThingView.tsx",
    `import { errorText, invoke as call } from "../ipc";\nexport const x = () => call;`,
    "web/src/things/ThingView.tsx:1: imports invoke from the ipc module outside an api.ts",
  ],
  [
    "listen imported from the ipc module's own file",
    "web/src/things/store.ts",
    `import {\n  listen,\n} from "../ipc/events";`,
    "web/src/things/store.ts:1: imports listen from the ipc module outside an api.ts",
  ],
  [
    "a call through the ipc namespace",
    "web/src/things/store.ts",
    `import * as ipc from "../ipc";\n\nipc.subscribe("thing_changed", () => {});`,
    "web/src/things/store.ts:3: calls subscribe from the ipc module outside an api.ts",
  ],
  [
    "the ipc calls handed on by an api.ts",
    "web/src/things/api.ts",
    `export { invoke } from "../ipc";`,
    "web/src/things/api.ts:1: hands the ipc calls on",
  ],
  [
    "a command named outside an api.ts",
    "web/src/boot/loads.ts",
    `export const FIRST = ["thing_get"];`,
    'web/src/boot/loads.ts:1: names the command "thing_get" outside an api.ts',
  ],
  [
    "a command wrapped in a second api.ts",
    "web/src/zones/api.ts",
    `import { invoke } from "../ipc";\nexport const zoneThing = () =>\n  invoke<number[]>("thing_get");`,
    'web/src/zones/api.ts:3: wraps "thing_get", which web/src/things/api.ts wraps already; import that one',
  ],
  [
    "a file read wrapped in an api.ts beside its wrapper in the ipc module",
    "web/src/things/api.ts",
    `import { invoke } from "../ipc";\nexport const read = () => invoke("__emit", {});`,
    'web/src/things/api.ts:2: wraps "__emit", which web/src/ipc/index.ts wraps already; import that one',
  ],
  [
    "a fetch of /__ipc outside the ipc module",
    "web/src/things/store.ts",
    `export const f = () => fetch('/__ipc/invoke');`,
    "web/src/things/store.ts:1: talks to /__ipc",
  ],
];

let root;

function write(files) {
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
}

beforeEach(() => {
  root = mkdtempSync(join(tmpdir(), "tarnwick-areas-"));
  write(CLEAN);
});
afterEach(() => rmSync(root, { recursive: true, force: true }));

describe("the page-area check", () => {
  it("passes a clean tree and reads every kind of row", () => {
    const result = checkTree(root);
    expect(result.problems).toEqual([]);
    expect([result.rows, result.shell, result.apiFiles]).toEqual([3, 2, 1]);
    expect(result.named).toEqual(["__emit", "e2e_poke", "thing_get", "thing_set", "window:minimize"]);
  });

  it.each(VIOLATIONS)("fails on %s", (_name, path, text, problem) => {
    write({ [path]: text });
    const { problems } = checkTree(root);
    expect(problems).toHaveLength(1);
    expect(problems[0].startsWith(problem), problems[0]).toBe(true);
  });

  it("fails when it finds no command rows at all", () => {
    write({ "src/app/command_table.cpp": "// the table moved" });
    expect(checkTree(root).problems[0]).toMatch(/no command rows found/);
  });

  it("prints what it found and exits 1 on a problem", () => {
    // A script that takes every export, so that the whole check passes the clean tree.
    write({
      "web/scripts/all.mjs": `import { emit, invoke, subscribe } from "../src/ipc";
import { minimize, onThing, poke, thingGet, thingGetFresh, thingSet } from "../src/things/api";
import { ThingView } from "../src/things/ThingView";`,
    });
    const clean = spawnSync(process.execPath, [SCRIPT, "--root", root], { encoding: "utf8" });
    expect(clean.status).toBe(0);
    expect(clean.stdout).toMatch(/3 command rows and 2 shell commands/);
    write({ "web/src/things/ThingView.tsx": `import { listen } from "../ipc";` });
    const failed = spawnSync(process.execPath, [SCRIPT, "--root", root], { encoding: "utf8" });
    expect(failed.status).toBe(1);
    expect(failed.stdout).toMatch(/ThingView\.tsx:1: imports listen from the ipc module outside an api\.ts/);
    expect(failed.stdout).toMatch(/1 problem\(s\)/);
  }, 60_000);
});

// The phone page beside it: a clean one passes; each planted violation fails.
const PHONE = {
  "src/mobile/server.h": `inline constexpr std::array<std::string_view, 2> kPhoneCommands = {"tasks_load", "task_add"};`,
  "web/phone/src/api.ts": `export async function call<T>(command: string): Promise<T> {\n  return (await fetch("/api/invoke/" + command)).json();\n}`,
  "web/phone/src/commands.ts": `import { call } from "./api";\nexport const tasksLoad = () => call<string[]>("tasks_load");`,
  "web/phone/src/App.tsx": `import { text } from "../../src/i18n";\nimport { errorText } from "../../src/ipc/errors";\nimport "../../src/tokens/tokens.css";\nexport const a = [text, errorText];`,
};

describe("the page-area check of the phone page", () => {
  beforeEach(() => write(PHONE));

  it("passes a clean phone page and lists what it runs", () => {
    const result = checkTree(root);
    expect(result.problems).toEqual([]);
    expect(result.phoneNamed).toEqual(["tasks_load"]);
  });

  it.each([
    [
      "a command off the allow list",
      "web/phone/src/commands.ts",
      `import { call } from "./api";\nexport const x = () => call("vcs_write_patch");`,
      'web/phone/src/commands.ts:2: runs "vcs_write_patch", which is not on the phone server\'s allow list',
    ],
    [
      "a command run outside commands.ts",
      "web/phone/src/App.tsx",
      `import { call } from "./api";\nexport const x = () => call("tasks_load");`,
      "web/phone/src/App.tsx:2: runs a command outside the phone page's commands.ts",
    ],
    [
      "a fetch outside api.ts",
      "web/phone/src/App.tsx",
      `export const x = () => fetch("/api/health");`,
      "web/phone/src/App.tsx:1: uses fetch",
    ],
    [
      "a desktop area imported",
      "web/phone/src/App.tsx",
      `import { x } from "../../src/tasks/store";\nexport const y = x;`,
      "web/phone/src/App.tsx:1: imports web/src/tasks/store",
    ],
  ])("fails on %s", (_name, path, text, problem) => {
    write({ [path]: text });
    const { problems } = checkTree(root);
    expect(problems).toHaveLength(1);
    expect(problems[0].startsWith(problem), problems[0]).toBe(true);
  });
});

// The exports rule on a tree of its own: every export is imported by another file of web/; one that
// only tests import carries the test-only tag.
const EXPORTS = {
  "web/src/shapes/lib.ts": `// Shapes.
export const used = 1;
export type Shape = { sides: number };
export interface Corner {
  angle: number;
}
/** @testOnly */
export function probe(): number {
  return used;
}
// Kept for the tests.
/** The registry's reset. @testOnly */
export const resetShapes = () => {};
export { used as alias };`,
  "web/src/shapes/index.ts": `export { used, type Shape, /** @testOnly */ probe } from "./lib";\nexport * from "./more";`,
  "web/src/shapes/more.ts": `export const more = 2;`,
  "web/src/shapes/lazy.ts": `export const Lazy = 3;\nexport const Whole = 4;`,
  "web/src/shapes/strings/en.ts": `export default () => ({});`,
  "web/src/shapes/generated/table.ts": `// Generated by a tool.\nexport const nobodyReads = 5;`,
  "web/src/view/View.tsx": `import { used, type Shape, more } from "../shapes";
import * as lib from "../shapes/lib";
const L = () => import("../shapes/lazy").then((m) => m.Lazy);
const strings = import.meta.glob<{ default: () => Record<string, string> }>(["./none.ts", "../shapes/strings/*.ts"]);
export const View = (s: Shape) => [used, more, L, strings, s, { ...lib.alias }] as const;`,
  "web/src/view/types.ts": `export const unrelated = 0;`,
  "web/src/view/uses.ts": `import type { Corner } from "../shapes/lib";\nimport { unrelated } from "./types";\nexport type { Corner };\nexport const u = unrelated;`,
  "web/src/shapes/lib.test.ts": `import { probe, resetShapes } from "./lib";\nimport { probe as p } from ".";\nexport const t = [probe, resetShapes, p];`,
  "web/phone/src/App.tsx": `import { View } from "../../src/view/View";\nexport const App = View;`,
  "web/phone/src/main.tsx": `import { App } from "./App";\nvoid App;`,
  "web/scripts/boot.mjs": `import { u, Corner } from "../src/view/uses";\nimport { Whole } from "../src/shapes/lazy";`,
};

const EXPORT_VIOLATIONS = [
  [
    "an export nobody imports",
    "web/src/shapes/more.ts",
    `export const more = 2;\n\nexport function spare() {}`,
    "web/src/shapes/more.ts:3: exports spare, which no other file imports",
  ],
  [
    "a type nobody imports",
    "web/src/shapes/more.ts",
    `export const more = 2;\nexport type Spare = string;`,
    "web/src/shapes/more.ts:2: exports Spare, which no other file imports",
  ],
  [
    "an export of the phone page nobody imports",
    "web/phone/src/App.tsx",
    `import { View } from "../../src/view/View";\nexport const App = View;\nexport const Spare = 1;`,
    "web/phone/src/App.tsx:3: exports Spare, which no other file imports",
  ],
  [
    "an export only a test imports, untagged",
    "web/src/shapes/lib.test.ts",
    `import { probe, resetShapes, used } from "./lib";\nimport { probe as p } from ".";\nexport const t = [probe, resetShapes, p, used];`,
    "web/src/view/types.ts:1: exports unrelated, which only tests import",
    {
      "web/src/view/uses.ts": `import type { Corner } from "../shapes/lib";\nexport type { Corner };\nexport const u = 0;`,
      "web/e2e/boot.test.mjs": `import { unrelated } from "../src/view/types";`,
    },
  ],
  [
    "a tagged export imported outside the tests",
    "web/src/view/uses.ts",
    `import type { Corner } from "../shapes/lib";\nimport { unrelated } from "./types";\nimport { resetShapes } from "../shapes/lib";\nexport type { Corner };\nexport const u = [unrelated, resetShapes];`,
    "web/src/shapes/lib.ts:13: resetShapes is marked @testOnly, but web/src/view/uses.ts imports it",
  ],
  [
    "a re-export nobody imports through its index file",
    "web/src/shapes/index.ts",
    `export { used, type Shape, /** @testOnly */ probe, type Corner } from "./lib";\nexport * from "./more";`,
    "web/src/shapes/index.ts:1: exports Corner, which no other file imports",
  ],
  [
    "a test-only name re-exported untagged",
    "web/src/shapes/index.ts",
    `export { used, type Shape, probe } from "./lib";\nexport * from "./more";`,
    "web/src/shapes/index.ts:1: exports probe, which only tests import",
  ],
];

describe("the page-area check of exports", () => {
  beforeEach(() => {
    rmSync(root, { recursive: true, force: true });
    mkdirSync(root);
    write(EXPORTS);
  });

  it("passes a tree whose every export is imported or tagged for the tests", () => {
    const result = checkExports(root);
    expect(result.problems).toEqual([]);
    expect(result.exports).toBe(18);
  });

  it.each(EXPORT_VIOLATIONS)("fails on %s", (_name, path, text, problem, more = {}) => {
    write({ [path]: text, ...more });
    const { problems } = checkExports(root);
    expect(problems).toHaveLength(1);
    expect(problems[0].startsWith(problem), problems[0]).toBe(true);
  });

  it("takes a name the browser tests read on window.__ipc as their use of the command layer's entry", () => {
    write({
      "web/src/ipc/send.ts": `export function invoke() {}\n/** @testOnly */\nexport function emit() {}\nexport function spare() {}`,
      "web/src/ipc/index.ts": `export { invoke, /** @testOnly */ emit, spare } from "./send";`,
      "web/e2e/ipc.test.mjs": `await page.evaluate(() => window.__ipc.emit("e"));\nawait page.evaluate(() => {\n  const ipc = window.__ipc;\n  return ipc.invoke("c");\n});`,
    });
    expect(checkExports(root).problems).toEqual([
      "web/src/ipc/index.ts:1: exports invoke, which only tests import; mark it /** @testOnly */",
      "web/src/ipc/index.ts:1: exports spare, which no other file imports",
      "web/src/ipc/send.ts:1: exports invoke, which only tests import; mark it /** @testOnly */",
      "web/src/ipc/send.ts:4: exports spare, which no other file imports",
    ]);
  });

  it("takes an index's re-export as a use only where something imports it from there", () => {
    write({
      "web/src/view/View.tsx": `import { type Shape, more } from "../shapes";\nexport const View = (s: Shape) => [more, s];`,
    });
    expect(checkExports(root).problems).toEqual([
      "web/src/shapes/index.ts:1: exports used, which no other file imports",
      "web/src/shapes/lazy.ts:1: exports Lazy, which no other file imports",
      "web/src/shapes/lib.ts:2: exports used, which no other file imports",
      "web/src/shapes/lib.ts:14: exports alias, which no other file imports",
      "web/src/shapes/strings/en.ts:1: exports default, which no other file imports",
    ]);
  });
});
