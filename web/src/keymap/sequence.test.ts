import { expect, test } from "vitest";
import { resolveKeymap } from "./resolve";
import { editorStrokes, keymapsOwn, strayChord, strokeOfBinding } from "./sequence";

const KEYMAPS = {
  intellij: resolveKeymap({}, "windows"),
  vscode: resolveKeymap({ keymap: "vscode-windows" }, "windows"),
  macos: resolveKeymap({}, "macos"),
  overridden: resolveKeymap({ keymapOverrides: { GotoFile: ["Ctrl+Alt+Shift+F12"], SaveDocument: [] } }, "windows"),
};

test.each([
  // A keymap's chord: the editor's own command for it stays out.
  ["Alt+ArrowUp", "intellij", true],
  ["Ctrl+Enter", "intellij", true],
  // Another keymap's chord is a keymap's key in this one too.
  ["Ctrl+S", "vscode", true],
  // An override's new chord, and a chord it unbinds.
  ["Ctrl+Alt+Shift+F12", "overridden", true],
  ["Ctrl+S", "overridden", true],
  // The project view's text-editing chords stay the editor's; its others do not.
  ["Delete", "intellij", false],
  ["Ctrl+C", "intellij", false],
  ["Shift+Insert", "intellij", false],
  ["F5", "intellij", true],
  // No keymap binds them: the editor's basics.
  ["Ctrl+ArrowLeft", "intellij", false],
  ["Enter", "intellij", false],
  ["Ctrl+A", "intellij", false],
  ["Ctrl+K", "vscode", true],
  // The Windows keymaps' Ctrl chords are macOS's caret keys (Ctrl+E to the line's end).
  ["Ctrl+E", "intellij", true],
  ["Ctrl+E", "macos", false],
  ["Meta+E", "macos", true],
] as const)("%s in %s belongs to the keymaps: %s", (stroke, keymap, owned) => {
  expect(keymapsOwn(stroke, KEYMAPS[keymap])).toBe(owned);
});

test.each([
  // No shipped keymap binds it: nothing, rather than the editor's Select All or another neighbour.
  ["Ctrl+Shift+A", "intellij", "windows", true],
  ["Ctrl+Shift+A", "vscode", "windows", true],
  ["Ctrl+Alt+Shift+Q", "intellij", "windows", true],
  ["Alt+Q", "intellij", "windows", true],
  // The editor's own keys with a modifier stay its own.
  ["Ctrl+A", "intellij", "windows", false],
  ["Ctrl+C", "vscode", "windows", false],
  ["Ctrl+Shift+ArrowLeft", "intellij", "windows", false],
  ["Ctrl+Backspace", "vscode", "windows", false],
  // A keymap's own chord is the keymap's, never stray.
  ["Ctrl+Shift+N", "intellij", "windows", false],
  // Without Ctrl, Alt or Meta: typing.
  ["Shift+A", "intellij", "windows", false],
  ["Q", "intellij", "windows", false],
  // On macOS Option types characters and Control moves the caret; Command+Shift+A is stray.
  ["Alt+Q", "macos", "macos", false],
  ["Ctrl+Shift+E", "macos", "macos", false],
  ["Meta+Shift+Y", "macos", "macos", true],
  // A macOS keymap in a browser on another platform: the editor's keys are that platform's.
  ["Ctrl+Shift+A", "macos", "windows", true],
] as const)("%s in %s on %s does nothing in an editor: %s", (stroke, keymap, platform, stray) => {
  expect(strayChord(stroke, KEYMAPS[keymap], platform)).toBe(stray);
});

test.each([
  ["Mod-Shift-ArrowRight", "windows", "Ctrl+Shift+ArrowRight"],
  ["Shift-Mod-k", "windows", "Ctrl+Shift+K"],
  ["Mod-a", "macos", "Meta+A"],
  ["Alt-Shift-ArrowRight", "windows", "Alt+Shift+ArrowRight"],
  ["Mod--", "windows", "Ctrl+-"],
  ["Mod-[", "windows", "Ctrl+["],
  ["Hyper-x", "windows", null],
] as const)("the editor's binding %s on %s is the stroke %s", (key, platform, stroke) => {
  expect(strokeOfBinding(key, platform)).toBe(stroke);
});

test("a chord the editor's own bindings answer is the editor's, with its Shift variant", () => {
  const own = editorStrokes(
    [
      [
        { key: "Alt-ArrowRight", shift: () => true },
        { key: "Mod-a", mac: "Cmd-a" },
      ],
    ],
    "windows",
  );
  expect([...own].sort()).toEqual(["Alt+ArrowRight", "Alt+Shift+ArrowRight", "Ctrl+A"]);
  expect(strayChord("Alt+Shift+ArrowRight", KEYMAPS.intellij, "windows", own)).toBe(false);
  expect(strayChord("Ctrl+Shift+A", KEYMAPS.intellij, "windows", own)).toBe(true);
});
