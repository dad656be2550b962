// The page's lint as `npm run lint` runs it, on planted files: a hook called on one path only, an
// effect that reads a value it does not list, a function holding nine useState, a failure dropped by
// a handler that answers a literal (written in place or named), or by an empty catch block, and a
// promise left floating each fail it, naming the rule and the line; the same code written as the
// rules want passes.
import { spawnSync } from "node:child_process";
import { cpSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

const WEB = join(dirname(fileURLToPath(import.meta.url)), "..");
const ESLINT = join(WEB, "node_modules/eslint/bin/eslint.js");
// `npm run lint` is `eslint .`: the planted text is linted as a file of the page's own sources.
expect(JSON.parse(readFileSync(join(WEB, "package.json"), "utf8")).scripts.lint).toBe("eslint .");

const HEADER = `import { useEffect, useState } from "react";\n`;
const CASES = [
  [
    "a hook called on one path only",
    `import { useState } from "react";\nexport function Planted({ shown }: { shown: boolean }) {\n  if (!shown) return null;\n  const [n] = useState(0);\n  return <p>{n}</p>;\n}\n`,
    "react-hooks/rules-of-hooks",
    4,
  ],
  [
    "an effect that reads a value it does not list",
    `${HEADER}export function Planted({ name }: { name: string }) {\n  const [, set] = useState("");\n  useEffect(() => set(name), []);\n  return null;\n}\n`,
    "react-hooks/exhaustive-deps",
    4,
  ],
];

// A failure dropped without a name, each on line 3 of a file that reads the threads.
const READS = `import { threadsList } from "./api";\nexport async function planted(): Promise<unknown> {\n`;
const SWALLOWED = [
  ["an empty handler", "  return threadsList().catch(() => {});"],
  ["a handler answering undefined", "  return threadsList().catch(() => undefined);"],
  ["a handler answering null", "  return await threadsList().catch(() => null);"],
  ["a handler answering false", "  return threadsList().catch(() => false);"],
  ["a handler answering an empty list", "  return threadsList().catch(() => [] as string[]);"],
  ["a handler answering void 0", "  return threadsList().catch(() => void 0);"],
  ["an empty function", "  return threadsList().catch(function () {});"],
  ["a block that returns null", "  return threadsList().catch(() => {\n    return null;\n  });"],
  ["an empty rejection handler of then", "  return threadsList().then((l) => l.length, () => {});"],
  ["a catch through optional chaining", "  return threadsList()?.catch(() => null);"],
];
for (const [name, line] of SWALLOWED)
  CASES.push([`${name} in .catch`, `${READS}${line}\n}\n`, "tarnwick/no-swallowed-catch", 3]);
// A handler that does nothing, named: the lint reads what the name stands for.
const NAMED = [
  ["a const arrow that does nothing", "const nothing = () => {};"],
  ["a const arrow answering null", "const nothing = (): null => null;"],
  ["a function declared to do nothing", "function nothing(): void {}"],
];
for (const [name, declared] of NAMED)
  CASES.push([
    `${name}, named in .catch`,
    `import { threadsList } from "./api";\n${declared}\nexport async function planted(): Promise<unknown> {\n  return threadsList().catch(nothing);\n}\n`,
    "tarnwick/no-swallowed-catch",
    4,
  ]);
CASES.push([
  "a named handler that does nothing, in .then",
  `import { threadsList } from "./api";\nexport async function planted(): Promise<unknown> {\n  const nothing = () => undefined;\n  return threadsList().then((l) => l.length, nothing);\n}\n`,
  "tarnwick/no-swallowed-catch",
  4,
]);
// A catch block with nothing in it, whether it holds a comment or not.
CASES.push(
  [
    "an empty catch block",
    `${READS}  try {\n    await threadsList();\n  } catch {}\n  return null;\n}\n`,
    "tarnwick/no-swallowed-catch",
    5,
  ],
  [
    "a catch block holding only a comment",
    `${READS}  try {\n    await threadsList();\n  } catch (e) {\n    // nothing to do\n  }\n  return null;\n}\n`,
    "tarnwick/no-swallowed-catch",
    5,
  ],
);
CASES.push([
  "a promise left floating",
  `import { threadsList } from "./api";\nexport function planted(): void {\n  threadsList();\n}\n`,
  "@typescript-eslint/no-floating-promises",
  3,
]);

// Nine pieces of state in one function, whether a component or a hook it calls, is one too many.
const states = (name, n) =>
  `import { useState } from "react";\nexport function ${name}() {\n${Array.from({ length: n }, (_, i) => `  const [s${i}] = useState(${i});\n`).join("")}  const all = [${Array.from({ length: n }, (_, i) => `s${i}`).join(", ")}].join();\n  return ${name.startsWith("use") ? "all" : "<p>{all}</p>"};\n}\n`;
CASES.push(
  ["a component holding nine useState", states("Planted", 9), "state/max-use-state", 2],
  ["a custom hook holding nine useState", states("usePlanted", 9), "state/max-use-state", 2],
);

const PASSING = [
  [
    "an effect that lists what it reads",
    `${HEADER}export function Planted({ name }: { name: string }) {\n  const [, set] = useState("");\n  useEffect(() => set(name), [name]);\n  return null;\n}\n`,
  ],
  [
    "failures dropped by name, reported or handled",
    `import { dropped, orAbsent } from "../floor/drops";
import { logFailure, logged, reportFailure } from "../floor/notifications";
import { threadsList } from "./api";
export async function planted(): Promise<unknown[]> {
  void threadsList().catch(dropped("the threads could not be listed"));
  threadsList().catch((e: unknown) => reportFailure("Cannot list the threads", e));
  const a = await threadsList().catch(orAbsent([]));
  const b = await threadsList().catch(logged("the threads could not be listed", []));
  const c = await threadsList().catch((e: unknown) => [String(e)]);
  const noted = (e: unknown): string[] => [String(e)];
  const d = await threadsList().catch(noted);
  let e: unknown = null;
  try {
    e = await threadsList();
  } catch (error) {
    logFailure("the threads could not be listed", error);
  }
  return [a, b, c, d, e];
}
`,
  ],
  ["eight useState", states("Planted", 8)],
  [
    "nine useState spread over a component and a view inside it",
    `import { useState } from "react";\nexport function Planted() {\n${"  useState(0);\n".repeat(5)}  function Row() {\n${"    useState(1);\n".repeat(4)}    return null;\n  }\n  return <p><Row /></p>;\n}\n`,
  ],
];

// Each planted text as a file of its own beside the threads area's sources, in a copy of the page (its
// sources, lint config and rules, tsconfig, packages): the type-aware rule needs the file inside the
// page's project, and the page's own tree is read meanwhile by the test run's checks (lint, layers,
// areas, format), which must not see files come and go. All are linted in one run.
const COPY = mkdtempSync(join(tmpdir(), "tarnwick-lint-"));
const planted = [...CASES, ...PASSING].map(([name, text], i) => ({
  name,
  text,
  path: join(COPY, "src", "threads", `Planted${i}.lint.${text.includes("<p>") ? "tsx" : "ts"}`),
}));
let results;

beforeAll(() => {
  for (const part of ["eslint.config.js", "tsconfig.json", "package.json", "scripts", "src"])
    cpSync(join(WEB, part), join(COPY, part), { recursive: true });
  symlinkSync(join(WEB, "node_modules"), join(COPY, "node_modules"), "dir");
  for (const p of planted) writeFileSync(p.path, p.text);
  const run = spawnSync(process.execPath, [ESLINT, "--no-ignore", "--format", "json", ...planted.map((p) => p.path)], {
    cwd: COPY,
    encoding: "utf8",
  });
  expect(run.stderr).toBe("");
  results = new Map(JSON.parse(run.stdout).map((r) => [r.filePath, r.messages]));
}, 120_000);
afterAll(() => rmSync(COPY, { recursive: true, force: true }));

const messagesOf = (name) => results.get(planted.find((p) => p.name === name).path);

describe("the page's lint", () => {
  it.each(CASES)("fails on %s, naming the rule and the line", (name, _, rule, line) => {
    // That fault alone.
    expect(messagesOf(name)).toEqual([expect.objectContaining({ ruleId: rule, line, severity: 2 })]);
  });

  it.each(PASSING)("passes %s", (name) => {
    expect(messagesOf(name)).toEqual([]);
  });
});
