// The headless Debian Chromium of the browser tests: its path and switches, and the shared browsers
// that scripts/run-e2e.mjs starts once for all test files.

export function chromiumPath() {
  return process.env.TARNWICK_CHROMIUM || "/usr/bin/chromium";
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
