// The page's lint as `npm run lint` runs it, on planted files: a hook called on one path only and an
// effect that reads a value it does not list each fail it, naming the rule and the line; the same
// component written as the rules want passes.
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

  it("passes the same component written as the rules want", () => {
    const run = lint(
      "src/threads/Planted.tsx",
      `${HEADER}export function Planted({ name }: { name: string }) {\n  const [, set] = useState("");\n  useEffect(() => set(name), [name]);\n  return null;\n}\n`,
    );
    expect(run.stderr).toBe("");
    expect(run.status).toBe(0);
  });
});
