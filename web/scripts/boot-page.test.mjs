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
// `answer`, when given, stands in for the page's `fetch` (each request is listed in `added` too), and
// `stored` may give the session's values by key.
function boot(html, search, stored = null, { ready = true, answer } = {}) {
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
  const window = {};
  const requests = [];
  const fetching = answer && {
    AbortController,
    window,
    fetch: (url, init) => {
      requests.push({ url, init });
      added.push(`fetch ${url}`);
      return answer(url, init);
    },
  };
  runInNewContext(script, {
    URLSearchParams,
    location: { search, origin: "http://127.0.0.1:7" },
    sessionStorage: { getItem: (key) => (stored && typeof stored === "object" ? (stored[key] ?? null) : stored) },
    document,
    requestAnimationFrame: (run) => frames.push(run),
    setTimeout: (run, ms) => timers.push({ run, ms }),
    ...fetching,
  });
  const drain = (ms) => {
    for (const t of timers.splice(0).filter((t) => t.ms === ms)) t.run();
  };
  return {
    added,
    requests,
    early: () => window.__tarnwickEarly,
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

describe("the boot page's early requests", () => {
  const CALLS = [
    { cmd: "path:resolve_directory", args: { directory: "home" } },
    { cmd: "threads_list", args: {} },
  ];
  const html = bootPage(HTML, BUNDLE, { ...VIEWS, firstCalls: CALLS });
  const answering = () => async (url, init) => new Response(init.body ? `[${init.body}]` : "", { status: 200 });
  const STREAM = "http://127.0.0.1:7/__ipc/events?label=main&form=binary";
  const INVOKE = "http://127.0.0.1:7/__ipc/invoke";

  it("opens the stream, then asks the shell's abilities and the first calls, after the entry", () => {
    const page = boot(html, "?token=t", null, { answer: answering() });
    expect(page.requests).toEqual([]);
    page.frame();
    expect(page.added.slice(0, 5)).toEqual([
      "modulepreload /assets/main-1.js",
      `fetch ${STREAM}`,
      `fetch ${INVOKE}`,
      `fetch ${INVOKE}`,
      "modulepreload /assets/ipc-1.js",
    ]);
    const [stream, abilities, calls] = page.requests;
    expect(stream.init.headers["X-Tarnwick-Token"]).toBe("t");
    expect(stream.init.headers.Accept).toBe("application/octet-stream, text/event-stream");
    // The bodies the command layer would build, byte for byte.
    expect(abilities.init.body).toBe(JSON.stringify({ cmd: "__shell_abilities", label: "main", args: {} }));
    expect(calls.init.body).toBe(JSON.stringify({ cmd: "__calls", label: "main", args: { calls: CALLS } }));
    expect(calls.init.headers).toEqual({ "Content-Type": "application/json", "X-Tarnwick-Token": "t" });
    const early = page.early();
    expect(early.token).toBe("t");
    expect(early.label).toBe("main");
    expect(early.stream.url).toBe(STREAM);
    expect(Object.keys(early.calls)).toEqual([abilities.init.body, calls.init.body]);
    // Asked once, whichever of the frame and the timer comes first.
    page.timer();
    expect(page.requests).toHaveLength(3);
  });

  it("keeps each answer as the page reads one: its status and its text", async () => {
    const page = boot(html, "?token=t", null, { answer: answering() });
    page.frame();
    const body = page.requests[2].init.body;
    expect(await page.early().calls[body]).toEqual({ status: 200, statusText: "", text: `[${body}]` });
  });

  it("takes the label and the token the session kept, and a settings window sends no first calls", () => {
    const page = boot(
      html,
      "",
      { "tarnwick.label": "settings-main", "tarnwick.token": "kept" },
      { answer: answering() },
    );
    page.frame();
    expect(page.requests.map((r) => r.url)).toEqual([
      "http://127.0.0.1:7/__ipc/events?label=settings-main&form=binary",
      INVOKE,
    ]);
    expect(page.requests[1].init.body).toBe(
      JSON.stringify({ cmd: "__shell_abilities", label: "settings-main", args: {} }),
    );
    expect(page.requests[0].init.headers["X-Tarnwick-Token"]).toBe("kept");
  });

  it("a failed request is kept as failed, for the page to send again", async () => {
    const page = boot(html, "?token=t&label=project-2", null, {
      answer: async () => Promise.reject(new Error("down")),
    });
    page.frame();
    const early = page.early();
    expect(early.label).toBe("project-2");
    for (const answer of Object.values(early.calls)) await expect(answer).rejects.toThrow("down");
    await expect(early.stream.response).rejects.toThrow("down");
  });

  it("a page without the early calls' list sends nothing before its entry runs", () => {
    const page = boot(bootPage(HTML, BUNDLE, VIEWS), "?token=t", null, { answer: answering() });
    page.frame();
    expect(page.requests).toEqual([]);
  });
});
