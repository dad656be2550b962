import { describe, expect, test } from "vitest";
import { normaliseChord } from "./chords";
import { ACTION_DESCRIPTORS } from "./descriptors";
import {
  BUILTIN_KEYMAP_IDS,
  buildKeymap,
  builtinKeymap,
  builtinKeymaps,
  keymapNameKey,
  KEYMAP_SOURCES,
} from "./presets";

const source = (id: string) => KEYMAP_SOURCES.find((s) => s.id === id)!;
const built = (id: string) => buildKeymap(source(id));

// Primary and shared chords, as written and after the project view's chords are merged in.
const COUNTS: Array<[id: string, own: number, ownShared: number, primary: number, shared: number]> = [
  ["intellij-macos", 140, 3, 154, 12],
  ["intellij-windows", 134, 2, 149, 10],
  ["vscode-macos", 70, 0, 78, 2],
  ["vscode-windows", 68, 0, 73, 4],
  ["eclipse-macos", 95, 2, 98, 18],
  ["eclipse-windows", 101, 1, 107, 19],
];

describe("the built-in keymaps", () => {
  test.each(COUNTS)("%s: %i and %i before the merge, %i and %i after", (id, own, ownShared, primary, shared) => {
    const src = source(id);
    const before = buildKeymap({ ...src, project: {}, inherits: undefined });
    expect(before.bindings.size).toBe(own);
    expect(before.shared.size).toBe(ownShared);
    // No chord is written twice in a list (the later would hide the earlier).
    expect(src.own.length).toBe(own);
    expect(src.shared.length).toBe(ownShared);
    const k = built(id);
    expect(k.bindings.size).toBe(primary);
    expect(k.shared.size).toBe(shared);
  });

  test.each(KEYMAP_SOURCES.map((s) => s.id))("%s: every chord is valid and every action is in the catalogue", (id) => {
    const ids = new Set(ACTION_DESCRIPTORS.map((d) => d.id));
    const src = source(id);
    for (const [chord, action] of [...src.own, ...src.shared]) {
      expect(normaliseChord(chord), `${id}: ${chord}`).not.toBeNull();
      expect(ids, `${id}: ${chord} ${action}`).toContain(action);
    }
  });

  test.each([
    ["vscode-windows", "Ctrl+P", "GotoFile"],
    ["vscode-windows", "Ctrl+K S", "SaveAll"],
    ["vscode-windows", "Ctrl+K Ctrl+Q", "JumpToLastChange"],
    ["vscode-windows", "Ctrl+S", "SaveDocument"],
    ["vscode-windows", "Ctrl+F", "Find"],
    ["vscode-windows", "Ctrl+/", "CommentByLineComment"],
    ["vscode-windows", "Ctrl+D", "SelectNextOccurrence"],
    ["vscode-windows", "Ctrl+`", "toolwindow.terminal"],
    ["vscode-windows", "Delete", "project.delete"],
    ["vscode-macos", "Meta+P", "GotoFile"],
    ["vscode-macos", "Ctrl+`", "toolwindow.terminal"],
    ["vscode-macos", "Alt+Shift+F12", "project.findUsages"],
    ["vscode-macos", "Enter", "project.rename"],
    ["eclipse-windows", "Ctrl+Shift+R", "GotoFile"],
    ["eclipse-windows", "F3", "GotoDeclaration"],
    ["eclipse-windows", "Ctrl+1", "ShowIntentionActions"],
    ["eclipse-windows", "Alt+Shift+R", "RenameElement"],
    ["eclipse-windows", "Ctrl+O", "FileStructurePopup"],
    ["eclipse-windows", "Ctrl+F3", "FileStructurePopup"],
    ["eclipse-windows", "Ctrl+F", "Replace"],
    ["eclipse-windows", "Ctrl+K", "FindNext"],
    ["eclipse-windows", "Ctrl+D", "EditorDeleteLine"],
    ["eclipse-windows", "F12", "project.open"],
    ["eclipse-windows", "Ctrl+G", "project.findUsages"],
    ["eclipse-macos", "Meta+Shift+R", "GotoFile"],
    ["eclipse-macos", "Meta+Alt+W", "navigate.selectIn"],
    ["intellij-windows", "Ctrl+Shift+N", "GotoFile"],
    ["intellij-windows", "F4", "project.open"],
    ["intellij-macos", "Meta+Shift+O", "GotoFile"],
    ["intellij-macos", "Ctrl+Alt+O", "OptimizeImports"],
    ["intellij-macos", "Meta+N", "Generate"],
  ])("%s binds %s to %s", (id, chord, action) => {
    expect(built(id).bindings.get(normaliseChord(chord)!)).toBe(action);
  });

  test.each([
    ["vscode-windows", "F2", "project.rename"],
    ["vscode-windows", "Alt+Shift+F", "project.reformatCode"],
    ["eclipse-windows", "Ctrl+Shift+T", "terminal.new"],
    ["eclipse-windows", "Shift+Alt+R", "project.rename"],
    // Inherited from IntelliJ's project view, for the actions Eclipse's own list does not name.
    ["eclipse-windows", "Ctrl+C", "project.copy"],
    ["eclipse-windows", "Alt+Insert", "project.newFile"],
    ["eclipse-macos", "Shift+F6", "project.rename"],
    ["eclipse-macos", "F3", "project.open"],
    ["intellij-macos", "Meta+N", "project.newFile"],
    ["intellij-macos", "Meta+0", "toolwindow.commit"],
  ])("%s shares %s with %s", (id, chord, action) => {
    expect(built(id).shared.get(normaliseChord(chord)!)).toBe(action);
  });

  test("the Eclipse keymaps take no chord for what their own project list leaves unbound", () => {
    for (const id of ["eclipse-windows", "eclipse-macos"]) {
      const k = built(id);
      const actions = new Set([...k.bindings.values(), ...k.shared.values()]);
      expect(actions.has("project.copyElement"), id).toBe(false);
      expect(actions.has("project.reloadFromDisk"), id).toBe(false);
    }
    expect(new Set(built("eclipse-macos").shared.values()).has("navigate.showFilePath")).toBe(false);
  });
});

describe("the built-in keymaps asked for", () => {
  test("each is built once, as its source builds it, and an unknown id has none", () => {
    const first = builtinKeymap("vscode-windows");
    expect(first).toEqual(built("vscode-windows"));
    expect(builtinKeymap("vscode-windows")).toBe(first);
    expect(builtinKeymaps().map((k) => k.id)).toEqual(BUILTIN_KEYMAP_IDS);
    expect(builtinKeymaps()[BUILTIN_KEYMAP_IDS.indexOf("vscode-windows")]).toBe(first);
    expect(builtinKeymap("emacs")).toBeUndefined();
  });

  test("the name key of an id is the one its keymap carries", () => {
    for (const k of builtinKeymaps()) expect(keymapNameKey(k.id)).toBe(k.nameKey);
    expect(keymapNameKey("intellij-windows")).toBe("editor.keymap.intellijWindows");
  });
});
