#!/usr/bin/env node
// Runs the browser test files one at a time (`node --test`, arguments passed on) against shared
// headless Chromium browsers: a browser for each switch set, started once, and each file's pages in a
// fresh context of their own (cookies, storage and cache apart), instead of a browser started and
// stopped for every file. A file run alone by hand still starts its own.
import { spawn } from "node:child_process";
import { chromium } from "playwright-core";
import { BROWSER_ARGS, SHARED_BROWSERS_ENV, SHARED_VARIANTS, chromiumPath, variantKey } from "../e2e/browsers.mjs";

const servers = await Promise.all(
  SHARED_VARIANTS.map((extra) =>
    chromium.launchServer({ executablePath: chromiumPath(), headless: true, args: [...BROWSER_ARGS, ...extra] }),
  ),
);
const endpoints = Object.fromEntries(SHARED_VARIANTS.map((extra, i) => [variantKey(extra), servers[i].wsEndpoint()]));
const child = spawn(process.execPath, ["--test", "--test-concurrency=1", ...process.argv.slice(2)], {
  stdio: "inherit",
  env: { ...process.env, [SHARED_BROWSERS_ENV]: JSON.stringify(endpoints) },
});
const status = await new Promise((done) => child.on("exit", (code, signal) => done(signal ? 1 : code)));
await Promise.all(servers.map((server) => server.close()));
process.exit(status);
