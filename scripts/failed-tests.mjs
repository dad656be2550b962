#!/usr/bin/env node
// Names the failed tests in the logs of node's test runner (TAP) and vitest, one a line: the file
// and line where the runner gives them, and the test's name. The parents of a failed test (its
// suite, its file) are not named again.
// Usage: failed-tests.mjs <log>...
import { readFileSync } from "node:fs";

const relative = (path) => path.replace(/^.*?\/(?=(web|tests)\/)/, "");
const out = [];
for (const file of process.argv.slice(2)) {
  const lines = readFileSync(file, "utf8").replace(/\x1b\[[0-9;]*m/g, "").split("\n");
  for (let i = 0; i < lines.length; i++) {
    // vitest: " FAIL  src/x.test.ts > a suite > a test"
    const vitest = /^\s*FAIL\s+(\S+\.(?:test|spec)\.[cm]?[jt]sx?)\s*(?:>\s*(.*))?$/.exec(lines[i]);
    if (vitest) {
      out.push(`web/${vitest[1]}${vitest[2] ? ` ${vitest[2]}` : ""}`);
      continue;
    }
    const tap = /^(\s*)not ok \d+ - (.*)$/.exec(lines[i]);
    if (!tap) continue;
    let location = "";
    let thrown = "";
    let parent = false;
    // What it threw, its first lines: a CI log shows this list, not the runner's whole output.
    const said = [];
    let inError = false;
    for (let j = i + 1; j < lines.length && !/^\s*\.\.\.$/.test(lines[j]) && !/^\s*(not )?ok \d+ /.test(lines[j]); j++) {
      const error = /^(\s*)error: (?:\|-|')?(.*?)'?$/.exec(lines[j]);
      if (error) {
        inError = true;
        if (error[2].trim() !== "") said.push(error[2].trim());
        continue;
      }
      if (inError && /^\s*[a-zA-Z]+: /.test(lines[j]) && !/^\s{8,}/.test(lines[j])) inError = false;
      if (inError && lines[j].trim() !== "" && said.length < 8) said.push(lines[j].trim().slice(0, 300));
      const at = /^\s*location: '(.*):(\d+):\d+'$/.exec(lines[j]);
      if (at) location = `${relative(at[1])}:${at[2]}`;
      // Where the test file itself failed: a test declared through a helper has the helper as its location.
      const frame = /\(?([^\s()]+\.test\.[cm]?js):(\d+):\d+\)?$/.exec(lines[j]);
      if (frame && !thrown) thrown = `${relative(frame[1])}:${frame[2]}`;
      if (/^\s*failureType: 'subtestsFailed'$/.test(lines[j])) parent = true;
    }
    if (thrown && !/\.test\.[cm]?js:/.test(location)) location = thrown;
    if (!parent) {
      out.push(location ? `${location} ${tap[2]}` : tap[2]);
      for (const line of said) out.push(`    ${line}`);
    }
  }
}
if (out.length) console.log(out.join("\n"));
