import { readdirSync, readFileSync } from "node:fs";
import { describe, expect, test } from "vitest";
import { counterText, findMatches } from "./find";
import { envText, parseEnv } from "./SettingsPage";
import { classifyKey, CompositionFilter, keepsForWorkbench } from "./keys";
import { findLinks } from "./links";
import { splitWords } from "../runconfig/words";
import { comparablePath, pathOfFileUrl, quotePath, textIsFileList, UnsafePathError } from "./quoting";
import { fontWeight, startFolder, terminalSettings } from "./settings";
import { findColors, terminalTheme } from "./theme";
import { closePane, closeTab, EMPTY_TABS, openTab, resizePair, shorten, splitPane, tabLabel } from "./tabs";

describe("quoting paths for the pane's shell", () => {
  const path = "/tmp/it's $(touch x).txt";
  test.each([
    ["bash", `'/tmp/it'\\''s $(touch x).txt'`],
    ["zsh", `'/tmp/it'\\''s $(touch x).txt'`],
    ["fish", `'/tmp/it\\'s $(touch x).txt'`],
    ["pwsh", `'/tmp/it''s $(touch x).txt'`],
    ["PowerShell.exe", `'/tmp/it''s $(touch x).txt'`],
    ["cmd.exe", `"/tmp/it's $(touch x).txt"`],
  ])("%s", (shell, quoted) => {
    expect(quotePath(path, shell)).toBe(quoted);
  });

  test("cmd.exe refuses what it cannot quote", () => {
    for (const p of ["C:\\a!b", "C:\\100%", 'C:\\a"b', "C:\\a\nb"])
      expect(() => quotePath(p, "cmd")).toThrow(UnsafePathError);
  });

  test("clipboard text against its file list; file addresses", () => {
    expect(comparablePath("\\\\?\\C:\\x\\y.txt")).toBe("C:/x/y.txt");
    expect(comparablePath("\\\\?\\UNC\\srv\\share\\f")).toBe("//srv/share/f");
    expect(textIsFileList("C:\\x\\y.txt\n", ["\\\\?\\C:\\x\\y.txt"])).toBe(true);
    expect(textIsFileList("hello", ["/tmp/a"])).toBe(false);
    expect(pathOfFileUrl("file:///tmp/a%20b/it's.txt")).toBe("/tmp/a b/it's.txt");
    expect(pathOfFileUrl("https://example.com/")).toBeNull();
  });

  test("a shell path setting splits as a shell would", () => {
    expect(splitWords(`/bin/zsh --login -c 'echo "a b"' x\\ y`)).toEqual([
      "/bin/zsh",
      "--login",
      "-c",
      'echo "a b"',
      "x y",
    ]);
    expect(splitWords(`"" a`)).toEqual(["", "a"]);
  });
});

describe("the key policy", () => {
  const key = (
    k: string,
    code: string,
    mods: Partial<{ ctrlKey: boolean; altKey: boolean; metaKey: boolean; shiftKey: boolean }> = {},
  ) => ({
    key: k,
    code,
    ctrlKey: false,
    altKey: false,
    metaKey: false,
    shiftKey: false,
    ...mods,
  });
  const linux = { mac: false, hasSelection: false };
  test("Ctrl with a letter sends its control character, by the physical key on other layouts", () => {
    expect(classifyKey(key("c", "KeyC", { ctrlKey: true }), linux)).toEqual({
      kind: "send",
      data: "\x03",
      viaCtrlOrEscape: true,
    });
    expect(classifyKey(key("с", "KeyC", { ctrlKey: true }), linux)).toMatchObject({ data: "\x03" });
    expect(classifyKey(key("c", "KeyC", { ctrlKey: true }), { mac: false, hasSelection: true })).toEqual({
      kind: "copy",
    });
    expect(classifyKey(key("T", "KeyT", { ctrlKey: true, shiftKey: true }), linux)).toEqual({ kind: "pass" });
    expect(classifyKey(key("V", "KeyV", { ctrlKey: true, shiftKey: true }), linux)).toEqual({ kind: "paste" });
    expect(classifyKey(key("[", "BracketLeft", { ctrlKey: true }), linux)).toMatchObject({ data: "\x1b" });
    expect(classifyKey(key(" ", "Space", { ctrlKey: true }), linux)).toMatchObject({ data: "\x00" });
  });

  test("Alt and Meta words; Escape", () => {
    expect(classifyKey(key("ArrowLeft", "ArrowLeft", { altKey: true }), linux)).toMatchObject({ data: "\x1bb" });
    expect(classifyKey(key("Backspace", "Backspace", { metaKey: true }), linux)).toMatchObject({ data: "\x15" });
    expect(classifyKey(key("k", "KeyK", { metaKey: true }), linux)).toEqual({ kind: "clear" });
    expect(classifyKey(key("Escape", "Escape"), { mac: false, hasSelection: true })).toEqual({
      kind: "clearSelection",
    });
    expect(classifyKey(key("Escape", "Escape"), linux)).toMatchObject({ data: "\x1b" });
    expect(classifyKey(key("a", "KeyA"), linux)).toEqual({ kind: "pass" });
  });

  // [overriding, actions bound to the chord, whether they are registered, kept for the workbench]
  test.each([
    [true, [], true, false],
    [false, [], true, true],
    [true, ["vcs.push"], true, true],
    [true, ["vcs.push"], false, false],
    [true, ["editor.other"], true, false],
  ])(
    "a Ctrl send with overriding %s and %o bound (registered %s) stays with the workbench: %s",
    (override, bound, registered, kept) => {
      const send = classifyKey(key("K", "KeyK", { ctrlKey: true, shiftKey: true }), linux);
      expect(
        keepsForWorkbench(
          send,
          override,
          () => bound,
          () => registered,
        ),
      ).toBe(kept);
    },
  );
});

describe("links in the output", () => {
  test.each([
    ["error at src/main.rs:12:5: oops", { kind: "file", path: "src/main.rs", line: 12, col: 5 }],
    ["  ./a/b.tsx(3,7)", { kind: "file", path: "./a/b.tsx", line: 3, col: 7 }],
    ["see ~/x.py:4", { kind: "file", path: "~/x.py", line: 4, col: null }],
    ["(https://example.com/a_(b)).", { kind: "url", text: "https://example.com/a_(b)" }],
  ])("%s", (line, link) => {
    expect(findLinks(line)[0]).toMatchObject(link);
  });

  test("references inside words or addresses are not links", () => {
    expect(findLinks("foo-src/main.rs:1").map((l) => l.kind === "file" && l.path)).toEqual(["foo-src/main.rs"]);
    expect(findLinks("a/.src/x.rs:1").map((l) => l.kind === "file" && l.path)).toEqual(["a/.src/x.rs"]);
    expect(findLinks("http://host/main.rs:12").map((l) => l.kind)).toEqual(["url"]);
    expect(findLinks("version 1.2:3")).toEqual([]);
  });
});

describe("tabs and splits", () => {
  test("two default tabs are Local and Local (2); closing the active one selects its neighbour", () => {
    const a = openTab(EMPTY_TABS, "Local");
    const b = openTab(a.model, "Local");
    expect(b.model.tabs.map((t) => t.name)).toEqual(["Local", "Local (2)"]);
    const first = b.model.tabs[0].id;
    const closed = closeTab({ ...b.model, activeTab: first }, first);
    expect(closed.activeTab).toBe(b.model.tabs[1].id);
  });

  test("splits insert beside the active pane; closing collapses and merges", () => {
    const a = openTab(EMPTY_TABS, "Local");
    const tab = a.model.tabs[0].id;
    const r = splitPane(a.model, tab, "horizontal")!;
    const r2 = splitPane(r.model, tab, "horizontal")!;
    const layout = r2.model.tabs[0].layout;
    expect(typeof layout !== "string" && layout.children).toEqual([a.pane, r.pane, r2.pane]);
    const d = splitPane(r2.model, tab, "vertical")!;
    let m = closePane(d.model, d.pane);
    expect(m.tabs[0].layout).toEqual(r2.model.tabs[0].layout);
    expect(m.tabs[0].activePane).toBe(r2.pane);
    m = closePane(closePane(m, r.pane), r2.pane);
    expect(m.tabs[0].layout).toBe(a.pane);
    expect(closePane(m, a.pane).tabs).toEqual([]);
  });

  test("a split handle moves the space of its two neighbours, each keeping 60 pixels", () => {
    expect(resizePair([200, 300, 100], 0, 50)).toEqual([250, 250, 100]);
    expect(resizePair([200, 300, 100], 1, 500)).toEqual([200, 340, 60]);
    expect(resizePair([200, 300], 0, -500)).toEqual([60, 440]);
    expect(resizePair([50, 50], 0, 30)).toEqual([50, 50]);
    expect(resizePair([200, 300], 1, 10)).toEqual([200, 300]);
  });

  test("labels", () => {
    const tab = openTab(EMPTY_TABS, "Local").model.tabs[0];
    expect(tabLabel(tab, { commandRunning: true, appTitle: "vim" })).toBe("vim");
    expect(tabLabel(tab, { commandRunning: false, appTitle: "vim" })).toBe("Local");
    expect(tabLabel({ ...tab, customName: "Build" }, undefined)).toBe("Build");
    expect(shorten("a".repeat(20) + "b".repeat(20))).toHaveLength(30);
  });
});

describe("settings", () => {
  test("clamped, typed, with the editor's font and the start folder", () => {
    const values: Record<string, unknown> = {
      "terminal.fontSize": 100,
      "terminal.closeOnExit": "no",
      "terminal.env": { A: "1", B: 2 },
      "terminal.tabName": "",
      "editor.fontFamily": "Fira Code",
      "terminal.cursorShape": "Circle",
    };
    const s = terminalSettings((k) => values[k]);
    expect(s.fontSize).toBe(13);
    expect(s.closeOnExit).toBe(true);
    expect(s.env).toEqual({ A: "1" });
    expect(s.tabName).toBe("Local");
    expect(s.cursorShape).toBe("Block");
    expect(s.fontFamily.startsWith('"Fira Code", ')).toBe(true);
    expect(
      terminalSettings((k) => (k === "terminal.useEditorFont" ? false : k === "terminal.fontSize" ? 100 : undefined))
        .fontSize,
    ).toBe(72);
    expect(startFolder("/w/app", "")).toBe("/w/app");
    expect(startFolder("/w/app", "./src")).toBe("/w/app/src");
    expect(startFolder("/w/app", "/usr")).toBe("/usr");
  });
});

describe("the find bar's search", () => {
  const lines = ["make: error in foo", "Error again", "terror", "a.b a+b"];
  const o = { caseSensitive: false, regex: false, wholeWord: false };
  test("plain, case, words, regex and invalid patterns", () => {
    expect(findMatches(lines, "error", o).map((m) => [m.row, m.col])).toEqual([
      [0, 6],
      [1, 0],
      [2, 1],
    ]);
    expect(findMatches(lines, "error", { ...o, caseSensitive: true })).toHaveLength(2);
    expect(findMatches(lines, "error", { ...o, wholeWord: true })).toHaveLength(2);
    expect(findMatches(lines, "a.b", o)).toEqual([{ row: 3, col: 0, length: 3 }]);
    expect(findMatches(lines, "a.b", { ...o, regex: true })).toHaveLength(2);
    expect(findMatches(lines, "(", { ...o, regex: true })).toEqual([]);
    expect(findMatches(["x".repeat(5000)], "x", o)).toHaveLength(2000);
    expect(counterText(2, 12, "0 results")).toBe("3/12");
    expect(counterText(null, 12, "0 results")).toBe("12+");
    expect(counterText(null, 0, "0 results")).toBe("0 results");
  });
});

describe("the environment field of the Terminal page", () => {
  test("one NAME=value a line; lines without = or a name are dropped; values kept as typed", () => {
    expect(parseEnv(" A = 1 \nB==2\nnoequals\n=x\nC=")).toEqual({ A: " 1 ", B: "=2", C: "" });
    expect(envText({ A: "1", B: 2, C: "x=y" })).toBe("A=1\nC=x=y");
    expect(envText(null)).toBe("");
  });
});

describe("the editor's font weights and the theme's colours", () => {
  test("weights rounded to 50 within 100 to 900, taken only with the editor's font", () => {
    expect([fontWeight(449, 400), fontWeight(20, 400), fontWeight(1000, 700), fontWeight("bold", 700)]).toEqual([
      450, 100, 900, 700,
    ]);
    const values: Record<string, unknown> = {
      "editor.fontWeight": 330,
      "editor.boldFontWeight": 810,
      "editor.fallbackFont": "Noto Sans Mono",
    };
    const s = terminalSettings((k) => values[k]);
    expect([s.fontWeight, s.fontWeightBold]).toEqual([350, 800]);
    expect(s.fontFamily.includes('"Noto Sans Mono"')).toBe(true);
    const own = terminalSettings((k) => (k === "terminal.useEditorFont" ? false : values[k]));
    expect([own.fontWeight, own.fontWeightBold]).toEqual([400, 700]);
    expect(own.fontFamily.includes("Noto")).toBe(false);
  });

  test("tokens first, the status colours for missing ANSI ones, the built-in look last", () => {
    const tokens: Record<string, string> = {
      "--tk-editor-bg": "#101010",
      "--tk-terminal-ansi-green": "#00ff00",
      "--tk-destructive": "#ee0000",
    };
    const t = terminalTheme((n) => tokens[n] ?? "", true);
    expect(t.background).toBe("#101010");
    expect(t.green).toBe("#00ff00");
    expect(t.red).toBe("#ee0000");
    expect(t.brightRed).toBe("#ee0000");
    expect(t.foreground).toBe("#d1d3d9");
    expect(t.magenta).toBeUndefined();
    expect(findColors(() => "", false)).toEqual({ match: "#f2e6a4", current: "#f5c200" });
  });
});

describe("input after an input-method commit", () => {
  test("the first data within 250 ms is taken, its repeats dropped, and later data passes", () => {
    const f = new CompositionFilter();
    expect(f.accept("a", 0)).toBe(true);
    f.commit(1000);
    expect(f.accept("日本", 1010)).toBe(true);
    expect(f.accept("日本", 1020)).toBe(false);
    expect(f.accept("\r", 1030)).toBe(true);
    expect(f.accept("日本", 1300)).toBe(true);
    expect(f.accept("日本", 1310)).toBe(true);
  });
});

// A `:has()` on the document's root is asked again for every node added anywhere in the page: a
// flooding pane adds its rows' spans every frame, and with any `:has()` rule whose matches lie below
// its subject (`.frame-toolbar > :has(> .frame-widget) > :not(.frame-widget)`) the browser then
// restyled the whole page each frame, a sixth of the page's thread beside a flood.
describe("the page's sheets beside a flooding pane", () => {
  const ROOT_HAS = /(?:^|[\s,>+~(}])(?::root|html|body)(?:\[[^\]]*\]|\.[\w-]+|:(?!has\()[\w-]+(?:\([^)]*\))?)*:has\(/;
  function sheets(dir: URL, out: [string, string][] = []): [string, string][] {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const url = new URL(entry.name + (entry.isDirectory() ? "/" : ""), dir);
      if (entry.isDirectory()) sheets(url, out);
      else if (entry.name.endsWith(".css")) out.push([entry.name, readFileSync(url, "utf8")]);
    }
    return out;
  }

  test.each([
    [":root:has(.welcome) .menu { color: red; }", true],
    ["html:has(dialog[open]) { overflow: hidden; }", true],
    [":root[data-theme='dark']:has(.x) a {}", true],
    ["body > main, :root:not(.a):has(.b) {}", true],
    [":root[data-welcome] .context-menu-host .tk-menu {}", false],
    [".frame-toolbar > :has(> .frame-widget) {}", false],
    [".tk-check:has(> input[type='radio']) {}", false],
  ])("%s is caught: %s", (css, caught) => {
    expect(ROOT_HAS.test(css)).toBe(caught);
  });

  test("no rule asks a :has() of the root, html or body", () => {
    const found = sheets(new URL("../", import.meta.url)).flatMap(([name, css]) =>
      css
        .replace(/\/\*[\s\S]*?\*\//g, "")
        .split("{")
        .filter((prelude) => ROOT_HAS.test(prelude))
        .map((prelude) => `${name}: ${prelude.trim().split("}").pop()?.trim()}`),
    );
    expect(found).toEqual([]);
  });
});
