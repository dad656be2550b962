import { describe, expect, test } from "vitest";
import { ACTION_DESCRIPTORS } from "./descriptors";
import { builtinKeymaps } from "./presets";
import { resolveKeymap } from "./resolve";
import { unhandledBindings } from "./unhandled";

describe("the bindings without a handler", () => {
  // What the catalogue lists; the browser test asks the page's own registry.
  const listed = (id: string) => ACTION_DESCRIPTORS.some((d) => d.id === id);

  test("none in the shipped keymaps", () => {
    expect(unhandledBindings(builtinKeymaps(), listed)).toEqual([]);
  });

  test("a planted keymap's unknown actions are reported, primary and shared", () => {
    const planted = {
      id: "planted",
      bindings: new Map([
        ["Ctrl+Alt+Shift+F11", "NoSuchAction"],
        ["Ctrl+S", "SaveDocument"],
      ]),
      shared: new Map([["Shift+F9", "NoSuchDebugger"]]),
    };
    expect(unhandledBindings([...builtinKeymaps(), planted], listed)).toEqual([
      { keymap: "planted", chord: "Ctrl+Alt+Shift+F11", action: "NoSuchAction" },
      { keymap: "planted", chord: "Shift+F9", action: "NoSuchDebugger" },
    ]);
  });
});

describe("Debug", () => {
  test.each([
    ["intellij-windows", "windows", "Shift+F9"],
    ["intellij-macos", "macos", "Shift+F9"],
    ["vscode-windows", "windows", "F5"],
    ["vscode-macos", "macos", "F5"],
    ["eclipse-windows", "windows", "F11"],
    ["eclipse-macos", "macos", "F11"],
  ] as const)("%s binds it to %s", (keymap, platform, chord) => {
    const k = resolveKeymap({ keymap }, platform);
    expect(k.chords.get(chord)).toBe("run.debug");
  });

  test("the default keymap keeps its neighbours", () => {
    const k = resolveKeymap({}, "windows");
    expect(k.chords.get("Shift+F10")).toBe("run.run");
    expect(k.chords.get("Alt+ArrowUp")).toBe("MethodUp");
    expect(k.shared.get("Ctrl+Shift+T")).toBe("terminal.new");
  });
});
