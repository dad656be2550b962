// The page's lint: the rules of hooks, the JavaScript and TypeScript rules that catch faults the type
// checker lets through, and the page's own rules (scripts/lint-rules.mjs).
// Layout is prettier's; import direction is the dependency-cruiser's.
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tarnwick from "./scripts/lint-rules.mjs";
import tseslint from "typescript-eslint";
import stateCount from "./scripts/state-count.mjs";

export default defineConfig(
  // Written by tools/settings_gen.py, which a test holds to its own output.
  // The lint test's planted files (*.lint.ts), in its copy of the page, are linted with --no-ignore.
  { ignores: ["dist/", "src/settings/generated/", "src/**/*.lint.{ts,tsx}"] },
  // A suppression that no longer suppresses anything is removed, not kept "just in case".
  { linterOptions: { reportUnusedDisableDirectives: "error" } },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    rules: {
      // The page strips and rejects control characters on purpose (terminal output, names, paths).
      "no-control-regex": "off",
      // A leading underscore names what is left unused on purpose: a parameter a signature needs, the
      // key a rest pattern drops.
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrors: "none", ignoreRestSiblings: true },
      ],
    },
  },
  {
    files: ["src/**/*.{ts,tsx}", "phone/src/**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
    },
  },
  // A failure is dropped by name (web/src/floor/drops.ts), never by a handler that answers a literal
  // (written in place or named) nor by an empty catch block. The tests may drop what they do not look
  // at.
  {
    files: ["src/**/*.{ts,tsx}", "phone/src/**/*.{ts,tsx}"],
    ignores: ["**/*.test.{ts,tsx}"],
    plugins: { tarnwick },
    rules: {
      "tarnwick/no-swallowed-catch": "error",
      // An empty catch block, with a comment in it or not, is the page's own rule's here, which says how
      // to drop a failure instead.
      "no-empty": ["error", { allowEmptyCatch: true }],
    },
  },
  // A promise nobody awaits, catches or marks `void` would drop its failure unseen. This one rule reads
  // the types (the whole page then lints in about half a minute rather than twenty seconds).
  {
    files: ["src/**/*.{ts,tsx}", "phone/src/**/*.{ts,tsx}"],
    languageOptions: { parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname } },
    rules: { "@typescript-eslint/no-floating-promises": "error" },
  },
  // A component's state past a handful of pieces is a form model of its own.
  {
    files: ["src/**/*.{ts,tsx}", "phone/src/**/*.{ts,tsx}"],
    plugins: { state: stateCount },
    rules: { "state/max-use-state": "error" },
  },
  { files: ["**/*.{js,mjs,cjs}"], languageOptions: { globals: globals.node } },
  // The browser tests hand functions to the page (page.evaluate), which run there.
  { files: ["e2e/**/*.mjs"], languageOptions: { globals: { ...globals.node, ...globals.browser } } },
  { files: ["**/*.cjs"], languageOptions: { sourceType: "commonjs" } },
);
