// The headless Debian Chromium of the browser tests: playwright's driver, its path and switches, and
// the shared browsers that scripts/run-e2e.mjs starts once for all test files.
import { createRequire } from "node:module";

// playwright-core is CommonJS: required, not imported, since an import of it first has node scan its
// seven megabytes of bundles for their export names, a third of a core-second in every test process.
export const { chromium } = createRequire(import.meta.url)("playwright-core");

export function chromiumPath() {
  return process.env.TARNWICK_CHROMIUM || "/usr/bin/chromium";
}

// The shared browsers of a test run are Debian's headless shell of the same Chromium: without the
// full browser's window and its toolbar pages it takes a quarter less CPU for the same files, which on
// two cores is the run's largest cost. A file run alone, and the benchmarks, start the full one.
export function sharedChromiumPath() {
  return process.env.TARNWICK_CHROMIUM || "/usr/lib/chromium/chromium-headless-shell";
}

export const BROWSER_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--disable-quic",
  "--no-first-run",
];

// The switch sets a test file may add; each has a shared browser of its own.
export const SHARED_VARIANTS = [[], ["--disable-webgl"]];

// {variant key: endpoint} of the shared browsers, as JSON, for the test files' processes.
export const SHARED_BROWSERS_ENV = "TARNWICK_E2E_BROWSERS";

export function variantKey(args) {
  return JSON.stringify([...args].sort());
}
