// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { applyTheme, resetViewStoreForTests } from "../view";
import { frameColor, PluginThemeBridge, pluginThemeSheet } from "./pluginTheme";

const root = () => document.documentElement;

beforeEach(() => {
  localStorage.clear();
  root().removeAttribute("style");
  for (const key of Object.keys(root().dataset)) delete root().dataset[key];
  document.head.innerHTML = "";
  resetViewStoreForTests();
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
      tokens: {
        "--accent": "#ff0000",
        "--fg": "red; x: y",
        "--Bad": "#000",
        "--syn-keyword": "#123456",
        "--own": "1px",
      },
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
