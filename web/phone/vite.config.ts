import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

// The phone page: a build of its own so that its script and style are one file each under /mobile/,
// the only folder the phone server serves besides the page itself. It runs after the desktop build
// into the same folder (tools/web_build.sh), and shares with it only the text catalog and the tokens.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  base: "/",
  oxc: { jsx: { runtime: "automatic" } },
  build: {
    emptyOutDir: false,
    target: "es2022",
    assetsDir: "mobile",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: { mobile: fileURLToPath(new URL("mobile.html", import.meta.url)) },
      output: {
        entryFileNames: "mobile/[name]-[hash].js",
        chunkFileNames: "mobile/[name]-[hash].js",
        assetFileNames: "mobile/[name]-[hash][extname]",
      },
    },
  },
});
