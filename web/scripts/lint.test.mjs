// The page's lint as `npm run lint` runs it, on planted files: a hook called on one path only and an
// effect that reads a value it does not list and a function holding nine useState each fail it, naming
// the rule and the line; the same component written as the rules want passes.
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const WEB = join(dirname(fileURLToPath(import.meta.url)), "..");
const ESLINT = join(WEB, "node_modules/eslint/bin/eslint.js");
// `npm run lint` is `eslint .`: the planted text is linted as a file of the page's own sources.
expect(JSON.parse(readFileSync(join(WEB, "package.json"), "utf8")).scripts.lint).toBe("eslint .");

const lint = (path, text) =>
  spawnSync(process.execPath, [ESLINT, "--format", "json", "--stdin", "--stdin-filename", path], {
    cwd: WEB,
    input: text,
    encoding: "utf8",
  });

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

describe("the page's lint", () => {
  it.each(CASES)("fails on %s, naming the rule and the line", (_, text, rule, line) => {
    const run = lint("src/threads/Planted.tsx", text);
    expect(run.status).toBe(1);
    const [file] = JSON.parse(run.stdout);
    // That fault alone.
    expect(file.messages).toEqual([expect.objectContaining({ ruleId: rule, line, severity: 2 })]);
  });

  // Nine pieces of state in one function, whether a component or a hook it calls, is one too many.
  const states = (name, n) =>
    `import { useState } from "react";\nexport function ${name}() {\n${Array.from({ length: n }, (_, i) => `  const [s${i}] = useState(${i});\n`).join("")}  const all = [${Array.from({ length: n }, (_, i) => `s${i}`).join(", ")}].join();\n  return ${name.startsWith("use") ? "all" : "<p>{all}</p>"};\n}\n`;
  it.each([
    ["a component", "Planted"],
    ["a custom hook", "usePlanted"],
  ])("fails on %s holding nine useState, naming it at its line", (_, name) => {
    const run = lint("src/threads/Planted.tsx", states(name, 9));
    expect(run.status).toBe(1);
    const [file] = JSON.parse(run.stdout);
    expect(file.messages).toEqual([
      expect.objectContaining({
        ruleId: "state/max-use-state",
        line: 2,
        severity: 2,
        message: expect.stringContaining(`${name} holds 9 useState`),
      }),
    ]);
  });

  it("passes eight useState, and nine spread over a component and a view inside it", () => {
    expect(lint("src/threads/Planted.tsx", states("Planted", 8)).status).toBe(0);
    const split = `import { useState } from "react";\nexport function Planted() {\n${"  useState(0);\n".repeat(5)}  function Row() {\n${"    useState(1);\n".repeat(4)}    return null;\n  }\n  return <Row />;\n}\n`;
    const run = lint("src/threads/Planted.tsx", split);
    expect(run.stdout).not.toContain("max-use-state");
  });

  it("passes the same component written as the rules want", () => {
    const run = lint(
      "src/threads/Planted.tsx",
      `${HEADER}export function Planted({ name }: { name: string }) {\n  const [, set] = useState("");\n  useEffect(() => set(name), [name]);\n  return null;\n}\n`,
    );
    expect(run.stderr).toBe("");
    expect(run.status).toBe(0);
  });
});
