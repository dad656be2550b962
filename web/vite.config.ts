import { defineConfig } from "vitest/config";
import { bootPagePlugin } from "./scripts/boot-page.mjs";
import { EARLY_WORKBENCH_CALLS } from "./src/boot/api.ts";

// The build is embedded in the program: every file lands under /assets/ with a content hash, the
// boot page's entry script is "main", and the command layer is an entry of its own ("ipc") that keeps
// its export names, so it is one module every view shares and the browser tests can import it.
export default defineConfig({
  base: "/",
  oxc: { jsx: { runtime: "automatic" } },
  plugins: [
    bootPagePlugin({
      workbench: "/src/workbench/WorkbenchRoot.tsx",
      settings: "/src/workbench/SettingsRoot.tsx",
      firstCalls: EARLY_WORKBENCH_CALLS,
    }),
  ],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // Everything is served from the asset table; inlining would put scripts outside the hash list.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: { index: "index.html", ipc: "src/ipc/index.ts" },
      preserveEntrySignatures: "allow-extension",
      output: {
        // Non-ASCII characters escaped: WebKit keeps an all-ASCII script as the bytes it was served,
        // where any other is decoded into a second copy of two bytes a character.
        charset: "ascii",
        entryFileNames: (chunk) => (chunk.name === "index" ? "assets/main-[hash].js" : "assets/[name]-[hash].js"),
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    include: [
      "src/**/*.test.ts",
      "src/**/*.test.tsx",
      "phone/**/*.test.ts",
      "phone/**/*.test.tsx",
      "scripts/**/*.test.mjs",
    ],
    environment: "node",
    setupFiles: ["src/i18n/wholeForTests.ts", "src/ipc/waitsForTests.ts"],
    // Test files share a worker's module graph: a third of the run time on two cores. A file's DOM
    // environment is still its own (its first-line comment); a file undoes what else it changes.
    isolate: false,
    // The unit tests run while the program compiles (scripts/test): a test that imports a large view
    // first may wait on a loaded machine. The limits are for a test that hangs, not for speed.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
