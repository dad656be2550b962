// The boot page on a small bundle of its own: the entry's sheet is written in, the other sheets stay
// links, the code is asked for once the first frame is out, and each kind of window asks beside the
// entry for its own root view only.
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

// Runs the page's inline boot script for a window opened at `search`: what it adds to the head, and
// `frame()` and `timer()` to run the first frame's callback and the late timer, `ready` false while
// the document is still being parsed (then `parsed()` ends it).
function boot(html, search, stored = null, { ready = true } = {}) {
  const script = /<script>\n([\s\S]*?)<\/script>/.exec(html)[1];
  const added = [];
  const frames = [];
  const timers = [];
  const loaded = [];
  const document = {
    readyState: ready ? "interactive" : "loading",
    addEventListener: (name, run) => name === "DOMContentLoaded" && loaded.push(run),
    createElement: (tag) => ({ tag }),
    head: {
      appendChild: (e) =>
        added.push(e.tag === "script" ? `${e.type} ${e.src}` : `${e.rel}${e.as ? ":" + e.as : ""} ${e.href}`),
    },
  };
  runInNewContext(script, {
    URLSearchParams,
    location: { search },
    sessionStorage: { getItem: () => stored },
    document,
    requestAnimationFrame: (run) => frames.push(run),
    setTimeout: (run, ms) => timers.push({ run, ms }),
  });
  const drain = (ms) => {
    for (const t of timers.splice(0).filter((t) => t.ms === ms)) t.run();
  };
  return {
    added,
    frame: () => {
      frames.splice(0).forEach((run) => run());
      drain(0);
    },
    timer: () => drain(100),
    parsed: () => {
      document.readyState = "interactive";
      loaded.splice(0).forEach((run) => run());
    },
  };
}

describe("the boot page", () => {
  const html = bootPage(HTML, BUNDLE, VIEWS);

  it("writes the entry's sheet into the page and leaves the rest as it was", () => {
    expect(html).toContain("<style>body{color:red}</style>");
    expect(html).not.toContain("index-1.css");
    expect(html).toContain('<link rel="stylesheet" crossorigin href="/assets/missing-1.css">');
  });

  it("asks for no code before the first frame is out, then for the entry with its modules", () => {
    expect(html).not.toContain('src="/assets/main-1.js"');
    expect(html).not.toContain('<link rel="modulepreload"');
    const page = boot(html, "?token=t");
    expect(page.added).toEqual([]);
    page.frame();
    // The entry before its modules and the view's files, which wait on it.
    expect(page.added.slice(0, 2)).toEqual(["modulepreload /assets/main-1.js", "modulepreload /assets/ipc-1.js"]);
    expect(page.added.at(-1)).toBe("module /assets/main-1.js");
    page.timer();
    expect(page.added.filter((a) => a.startsWith("module "))).toHaveLength(1);
  });

  it("starts on its timer when no frame comes, and not before the document is parsed", () => {
    const page = boot(html, "?token=t", null, { ready: false });
    page.timer();
    expect(page.added).toEqual([]);
    page.parsed();
    expect(page.added.at(-1)).toBe("module /assets/main-1.js");
    page.frame();
    expect(page.added.filter((a) => a.startsWith("module "))).toHaveLength(1);
  });

  it.each([
    [
      "?token=t",
      null,
      ["modulepreload /assets/Work-1.js", "stylesheet /assets/Work-1.css", "modulepreload /assets/shared-1.js"],
    ],
    [
      "?label=project-2",
      null,
      ["modulepreload /assets/Work-1.js", "stylesheet /assets/Work-1.css", "modulepreload /assets/shared-1.js"],
    ],
    ["?label=settings-main", null, ["modulepreload /assets/Settings-1.js", "modulepreload /assets/shared-1.js"]],
    ["", "settings-project-2", ["modulepreload /assets/Settings-1.js", "modulepreload /assets/shared-1.js"]],
  ])("a window at %j (stored label %j) asks for its own view beside the entry", (search, stored, expected) => {
    const page = boot(html, search, stored);
    page.frame();
    expect(page.added).toEqual([
      "modulepreload /assets/main-1.js",
      "modulepreload /assets/ipc-1.js",
      ...expected,
      "module /assets/main-1.js",
    ]);
  });

  it("without an entry script asks for the view at once", () => {
    const page = boot(bootPage(HTML.replace(/<script type="module"[^>]*><\/script>/, ""), BUNDLE, VIEWS), "?token=t");
    expect(page.added).toEqual([
      "modulepreload /assets/Work-1.js",
      "stylesheet /assets/Work-1.css",
      "modulepreload /assets/shared-1.js",
    ]);
  });

  it("a sheet that could end its own element stays a link", () => {
    const hostile = { ...BUNDLE, "assets/index-1.css": { type: "asset", source: "a{}</style><script>" } };
    expect(bootPage(HTML, hostile, VIEWS)).toContain('href="/assets/index-1.css"');
  });
});
