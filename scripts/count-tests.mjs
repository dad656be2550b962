#!/usr/bin/env node
// Counts the tests of a ctest run, not its entries: a GoogleTest suite is one entry
// (cmake/TestSuites.cmake) whose gtest JSON report holds its tests. An entry without a report (a
// script test, or a suite that crashed or timed out before writing one) counts as one test with the
// entry's status. Prints "<passed> <failed> <skipped>"; with a third argument, writes there each
// failed test: its file and line and its name (and, indented, the first lines of its failures), or
// the ctest entry that failed whole.
// Usage: count-tests.mjs <ctest junit file> <folder of gtest reports> [<failures file>]
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [junitFile, reportsDir, failuresFile] = process.argv.slice(2);
if (!junitFile || !reportsDir) {
  console.error("usage: count-tests.mjs <ctest junit file> <folder of gtest reports> [<failures file>]");
  process.exit(2);
}
const failures = [];
// gtest names a test's file as it was compiled (./tests/... under the prefix map, or absolute).
const sourceFile = (file) => (file ?? "").replace(/^(.*\/)?(?=tests\/)/, "").replace(/^\.\//, "");

const unescape = (s) =>
  s.replace(/&(lt|gt|quot|apos|amp);/g, (_, e) => ({ lt: "<", gt: ">", quot: '"', apos: "'", amp: "&" })[e]);
// The report's name, as CMake's string(MAKE_C_IDENTIFIER) makes it from the entry's.
const identifier = (name) => {
  const id = name.replace(/[^A-Za-z0-9_]/g, "_");
  return /^[0-9]/.test(id) ? `_${id}` : id;
};

let passed = 0;
let failed = 0;
let skipped = 0;
const junit = readFileSync(junitFile, "utf8");
for (const m of junit.matchAll(/<testcase\s[^>]*?name="([^"]*)"[^>]*?status="([^"]*)"/g)) {
  const name = unescape(m[1]);
  const status = m[2];
  const reportFile = join(reportsDir, `${identifier(name)}.json`);
  let report = null;
  if (existsSync(reportFile)) {
    try {
      report = JSON.parse(readFileSync(reportFile, "utf8"));
    } catch {
      report = null; // a report cut short: the entry's status stands for it
    }
  }
  if (!report) {
    if (status === "run") passed += 1;
    else if (status === "fail") {
      failed += 1;
      failures.push(`ctest entry ${name} (no report: it crashed, timed out or is a script)`);
    } else skipped += 1;
    continue;
  }
  let p = 0;
  let f = 0;
  let s = 0;
  for (const suite of report.testsuites ?? []) {
    for (const test of suite.testsuite ?? []) {
      if ((test.failures ?? []).length > 0) {
        f += 1;
        failures.push(`${sourceFile(test.file)}:${test.line ?? "?"} ${suite.name}.${test.name}`);
        // The first lines of what it said: the closing list is the part of a CI log that is shown.
        const said = test.failures
          .map((each) => each.failure ?? "")
          .join("\n")
          .split("\n")
          .filter((line) => line.trim() !== "");
        for (const line of said.slice(0, 40)) failures.push(`    ${line.slice(0, 300)}`);
        if (said.length > 40) failures.push(`    … ${said.length - 40} more lines in the suite's log`);
      } else if (test.status !== "RUN" || test.result === "SKIPPED" || test.result === "SUPPRESSED") s += 1;
      else p += 1;
    }
  }
  // An entry that failed with no failing or skipped test in its report (it ran no test, or failed
  // after them) is one failure more.
  if ((status === "fail" || p + f + s === 0) && f + s === 0) {
    f += 1;
    failures.push(`ctest entry ${name} (failed outside its tests)`);
  }
  passed += p;
  failed += f;
  skipped += s;
}
if (failuresFile) writeFileSync(failuresFile, failures.map((line) => `${line}\n`).join(""));
console.log(`${passed} ${failed} ${skipped}`);
