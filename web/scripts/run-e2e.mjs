#!/usr/bin/env node
// Runs the browser test files (`node --test`, arguments passed on; a folder stands for its
// *.test.mjs files) against shared headless Chromium browsers: a browser for each switch set,
// started once, and each file's pages in a fresh context of their own (cookies, storage and cache
// apart), instead of a browser started and stopped for every file. A file run alone by hand still
// starts its own.
// Files share nothing but the browsers (each has its own server, data folder and context), so
// several run at once: as many as the cores this process may use, at most four (TARNWICK_E2E_JOBS
// sets another number; on two cores, four at once beside the C++ suites made slow pages miss their
// waits).
import { spawn } from "node:child_process";
import { readdirSync, statSync } from "node:fs";
import { availableParallelism } from "node:os";
import { join } from "node:path";
import {
  BROWSER_ARGS,
  SHARED_BROWSERS_ENV,
  SHARED_VARIANTS,
  chromium,
  sharedChromiumPath,
  variantKey,
} from "../e2e/browsers.mjs";

// At most four at once: on a large machine more files at once beside the C++ suites made slow
// pages miss their waits rather than finish sooner.
const jobs = Number(process.env.TARNWICK_E2E_JOBS) || Math.min(availableParallelism(), 4);

const options = [];
const files = [];
for (const arg of process.argv.slice(2)) {
  if (arg.startsWith("-")) options.push(arg);
  else if (statSync(arg, { throwIfNoEntry: false })?.isDirectory())
    files.push(
      ...readdirSync(arg)
        .filter((name) => name.endsWith(".test.mjs"))
        .sort()
        .map((name) => join(arg, name)),
    );
  else files.push(arg);
}

const servers = await Promise.all(
  SHARED_VARIANTS.map((extra) =>
    chromium.launchServer({ executablePath: sharedChromiumPath(), headless: true, args: [...BROWSER_ARGS, ...extra] }),
  ),
);
const endpoints = Object.fromEntries(SHARED_VARIANTS.map((extra, i) => [variantKey(extra), servers[i].wsEndpoint()]));
const child = spawn(process.execPath, ["--test", `--test-concurrency=${jobs}`, ...options, ...files], {
  stdio: "inherit",
  env: { ...process.env, [SHARED_BROWSERS_ENV]: JSON.stringify(endpoints) },
});
const status = await new Promise((done) => child.on("exit", (code, signal) => done(signal ? 1 : code)));
await Promise.all(servers.map((server) => server.close()));
process.exit(status);
