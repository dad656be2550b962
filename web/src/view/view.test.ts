// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { applyView, resetViewStoreForTests } from "./store";
import {
  applyAppScope,
  applyTheme,
  normalizeView,
  resolveScope,
  scaledTextSizes,
  tasksStyle,
  terminalFont,
  withScopeField,
} from "./viewSettings";
import { frameColor, PluginThemeBridge, pluginThemeSheet } from "./pluginTheme";

const root = () => document.documentElement;

beforeEach(() => {
  localStorage.clear();
  root().removeAttribute("style");
  for (const key of Object.keys(root().dataset)) delete root().dataset[key];
  document.head.innerHTML = "";
  resetViewStoreForTests();
});

describe("view record", () => {
  test("the default view sets no inline overrides and no theme", () => {
    applyView({});
    expect(root().getAttribute("style") ?? "").toBe("");
    expect(root().dataset.theme).toBeUndefined();
    expect(localStorage.getItem("tarnwick.theme")).toBe("light");
  });

  test("application size 16 scales the text tokens; 13 removes them again", () => {
    expect(scaledTextSizes(16).map(([, v]) => v)).toEqual(["15px", "16px", "17px", "18px", "20px", "25px", "30px", "39px"]);
    applyAppScope({ app: { size: 16 } });
    expect(root().style.getPropertyValue("--tk-text-xs")).toBe("16px");
    expect(root().style.getPropertyValue("--tk-text-3xl")).toBe("39px");
    expect(root().style.getPropertyValue("--tk-font-sans")).toBe("");
    applyAppScope({ app: { size: 13, family: "system" } });
    expect(root().style.getPropertyValue("--tk-text-xs")).toBe("");
    expect(root().style.getPropertyValue("--tk-font-sans")).toContain("system-ui");
    applyAppScope({});
    expect(root().getAttribute("style") ?? "").toBe("");
  });

  test("unknown families and sizes out of range fall back to the scope's default", () => {
    const cases: [object, "app" | "terminal" | "tasks", string | null, number | null][] = [
      [{ app: { family: "comic", size: 99 } }, "app", "plex-sans", 13],
      [{ app: { size: 11 } }, "app", "plex-sans", 11],
      [{ app: { size: 10 } }, "app", "plex-sans", 13],
      [{ terminal: { size: 24, family: "consolas" } }, "terminal", "consolas", 24],
      [{ terminal: { size: 25 } }, "terminal", "cascadia", 13],
      [{ tasks: {} }, "tasks", null, null],
      [{ tasks: { family: "plex-mono", size: 20 } }, "tasks", "plex-mono", 20],
    ];
    for (const [view, scope, family, size] of cases) {
      const resolved = resolveScope(view, scope);
      expect(resolved.family?.id ?? null).toBe(family);
      expect(resolved.size).toBe(size);
    }
  });

  test("the record keeps only what differs from the defaults", () => {
    expect(normalizeView({ app: { family: "plex-sans", size: 13 }, terminal: {}, theme: "light" })).toEqual({});
    const mono = withScopeField({}, "app", "family", "plex-mono");
    expect(mono).toEqual({ app: { family: "plex-mono" } });
    expect(withScopeField(mono, "app", "family", "plex-sans")).toEqual({});
    expect(normalizeView({ tasks: { size: 13 }, theme: "dark" })).toEqual({ tasks: { size: 13 }, theme: "dark" });
  });

  test("tasks style and terminal font", () => {
    expect(tasksStyle({})).toEqual({});
    expect(tasksStyle({ tasks: { family: "plex-mono", size: 16 } })["--tk-text-xs"]).toBe("16px");
    // Chosen for the tasks panels while the application uses another face and size: both still apply.
    const tasks = tasksStyle({ app: { family: "plex-mono", size: 16 }, tasks: { family: "plex-sans", size: 13 } });
    expect(tasks["--tk-font-sans"]).toContain("Inter Variable");
    expect(tasks["--tk-text-xs"]).toBe("13px");
    expect(terminalFont({})).toEqual({ family: '"Cascadia Mono", Consolas, monospace', size: 13 });
    expect(terminalFont({ terminal: { family: "plex-mono", size: 18 } })).toEqual({
      family: '"IBM Plex Mono", Consolas, monospace',
      size: 18,
    });
  });

  test("applying the theme marks the root and remembers it; an unwritable storage still themes the page", () => {
    applyTheme({ theme: "dark" });
    expect(root().dataset.theme).toBe("dark");
    expect(localStorage.getItem("tarnwick.theme")).toBe("dark");
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    applyTheme({});
    expect(root().dataset.theme).toBeUndefined();
    setItem.mockRestore();
  });
});

describe("plugin theme", () => {
  let sent: string[];
  let bridge: PluginThemeBridge;
  beforeEach(() => {
    sent = [];
    bridge = new PluginThemeBridge(root(), async (color) => {
      sent.push(color);
    });
  });
  afterEach(() => bridge.dispose());

  test("mapped tokens are declared twice; unsafe names and values are left out", () => {
    const sheet = pluginThemeSheet({
      id: "t",
      kind: "dark",
      tokens: { "--accent": "#ff0000", "--fg": "red; x: y", "--Bad": "#000", "--syn-keyword": "#123456", "--own": "1px" },
    });
    expect(sheet).toContain("--accent: #ff0000;");
    expect(sheet).toContain("--tk-primary: #ff0000;");
    expect(sheet).toContain("--tk-syn-keyword: #123456;");
    expect(sheet).toContain("--own: 1px;");
    expect(sheet).toContain("color-scheme: dark;");
    expect(sheet).not.toContain("--fg");
    expect(sheet).not.toContain("--Bad");
  });

  test("a light plugin theme over the dark view removes the theme and gives it back when removed", () => {
    applyTheme({ theme: "dark" });
    bridge.apply({ pluginId: "p", theme: { id: "paper", kind: "light", tokens: { "--bg-frame": "#eeeeee" } } });
    expect(root().dataset.theme).toBeUndefined();
    expect(root().dataset.pluginTheme).toBe("p/paper");
    expect(root().dataset.pluginThemeKind).toBe("light");
    expect(document.getElementById("tarnwick-plugin-theme")).not.toBeNull();
    expect(JSON.parse(localStorage.getItem("tarnwick.pluginTheme")!).id).toBe("p/paper");
    bridge.apply(null);
    expect(root().dataset.theme).toBe("dark");
    expect(root().dataset.pluginTheme).toBeUndefined();
    expect(document.getElementById("tarnwick-plugin-theme")).toBeNull();
    expect(localStorage.getItem("tarnwick.pluginTheme")).toBeNull();
  });

  test("while a plugin theme is on, a disagreeing theme change is remembered and undone", async () => {
    bridge.apply({ pluginId: "p", theme: { id: "paper", kind: "light", tokens: {} } });
    root().dataset.theme = "dark";
    await new Promise((r) => setTimeout(r, 0));
    expect(root().dataset.theme).toBeUndefined();
    localStorage.removeItem("tarnwick.theme");
    bridge.apply(null);
    expect(root().dataset.theme).toBe("dark");
  });

  test("the cached sheet is restored only when it passes the guards", () => {
    const cases: [unknown, boolean][] = [
      [{ id: "p/t", kind: "dark", css: ":root{--tk-frame:#000}" }, true],
      [{ id: "p/t", kind: "dark", css: "a{background:URL(x)}" }, false],
      [{ id: "p/t", kind: "dark", css: "@IMPORT 'x';" }, false],
      [{ id: "p/t", kind: "dark", css: "</style>" }, false],
      [{ id: 1, kind: "dark", css: "" }, false],
    ];
    for (const [value, applied] of cases) {
      localStorage.setItem("tarnwick.pluginTheme", JSON.stringify(value));
      expect(new PluginThemeBridge(root()).restoreCached()).toBe(applied);
    }
    localStorage.setItem("tarnwick.pluginTheme", "{not json");
    expect(new PluginThemeBridge(root()).restoreCached()).toBe(false);
  });

  test("frame colours", () => {
    const cases: [string, string | null][] = [
      ["rgba(10, 20, 30, 0.5)", "#0a141e80"],
      ["rgb(10 20 30 / 50%)", "#0a141e80"],
      ["rgb(300, -4, 12.6)", "#ff000d"],
      ["rgba(1, 2, 3, 1)", "#010203"],
      [" #ABC ", "#abc"],
      ["#abcd", null],
      ["red", null],
      ["", null],
    ];
    for (const [input, out] of cases) expect(frameColor(input), input).toBe(out);
  });

  test("the same theme and frame colour is sent once", () => {
    root().style.setProperty("--tk-frame", "rgba(10, 20, 30, 0.5)");
    const report = { pluginId: "p", theme: { id: "t", kind: "dark", tokens: {} } };
    bridge.apply(report);
    bridge.apply(report);
    expect(sent).toEqual(["#0a141e80"]);
    bridge.apply(null);
    bridge.apply(report);
    expect(sent).toEqual(["#0a141e80", "#0a141e80"]);
  });
});
