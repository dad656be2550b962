// The boot page on a small bundle of its own: the entry's sheet is written in, the other sheets stay
// links, and each kind of window asks early for its own root view only.
import { runInNewContext } from "node:vm";
import { describe, expect, it } from "vitest";
import { bootPage } from "./boot-page.mjs";

const HTML = `<!doctype html>
<html>
  <head>
    <script type="module" crossorigin src="/assets/main-1.js"></script>
    <link rel="modulepreload" crossorigin href="/assets/ipc-1.js">
    <link rel="stylesheet" crossorigin href="/assets/index-1.css">
    <link rel="stylesheet" crossorigin href="/assets/missing-1.css">
  </head>
  <body><div id="root"></div></body>
</html>`;

const chunk = (fileName, extra) => ({ type: "chunk", fileName, imports: [], ...extra });
const BUNDLE = {
  "assets/main-1.js": chunk("assets/main-1.js", { isEntry: true, name: "index", imports: ["assets/ipc-1.js"] }),
  "assets/ipc-1.js": chunk("assets/ipc-1.js"),
  "assets/index-1.css": { type: "asset", fileName: "assets/index-1.css", source: "body{color:red}" },
  "assets/Work-1.js": chunk("assets/Work-1.js", {
    facadeModuleId: "/w/src/workbench/WorkbenchRoot.tsx",
    imports: ["assets/ipc-1.js", "assets/shared-1.js"],
    viteMetadata: { importedCss: new Set(["assets/Work-1.css"]) },
  }),
  "assets/shared-1.js": chunk("assets/shared-1.js"),
  "assets/Settings-1.js": chunk("assets/Settings-1.js", {
    facadeModuleId: "/w/src/settings/SettingsRoot.tsx",
    imports: ["assets/shared-1.js"],
  }),
};
const VIEWS = { workbench: "/src/workbench/WorkbenchRoot.tsx", settings: "/src/settings/SettingsRoot.tsx" };

// Runs the page's inline boot script for a window opened at `search`; answers the links it added.
function preloadsFor(html, search, stored = null) {
  const script = /<script>\n([\s\S]*?)<\/script>/.exec(html)[1];
  const added = [];
  runInNewContext(script, {
    URLSearchParams,
    location: { search },
    sessionStorage: { getItem: () => stored },
    document: {
      createElement: () => ({}),
      head: { appendChild: (link) => added.push(`${link.rel}${link.as ? ":" + link.as : ""} ${link.href}`) },
    },
  });
  return added;
}

describe("the boot page", () => {
  const html = bootPage(HTML, BUNDLE, VIEWS);

  it("writes the entry's sheet into the page and leaves the rest as it was", () => {
    expect(html).toContain("<style>body{color:red}</style>");
    expect(html).not.toContain("index-1.css");
    expect(html).toContain('<link rel="stylesheet" crossorigin href="/assets/missing-1.css">');
    expect(html).toContain('<script type="module" crossorigin src="/assets/main-1.js"></script>');
  });

  it.each([
    [
      "?token=t",
      null,
      ["modulepreload /assets/Work-1.js", "preload:style /assets/Work-1.css", "modulepreload /assets/shared-1.js"],
    ],
    [
      "?label=project-2",
      null,
      ["modulepreload /assets/Work-1.js", "preload:style /assets/Work-1.css", "modulepreload /assets/shared-1.js"],
    ],
    ["?label=settings-main", null, ["modulepreload /assets/Settings-1.js", "modulepreload /assets/shared-1.js"]],
    ["", "settings-project-2", ["modulepreload /assets/Settings-1.js", "modulepreload /assets/shared-1.js"]],
  ])("a window at %j (stored label %j) asks for its own view early", (search, stored, expected) => {
    expect(preloadsFor(html, search, stored)).toEqual(expected);
  });

  it("a sheet that could end its own element stays a link", () => {
    const hostile = { ...BUNDLE, "assets/index-1.css": { type: "asset", source: "a{}</style><script>" } };
    expect(bootPage(HTML, hostile, VIEWS)).toContain('href="/assets/index-1.css"');
  });
});
