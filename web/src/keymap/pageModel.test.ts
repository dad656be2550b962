import { describe, expect, test } from "vitest";
import { ACTION_DESCRIPTORS } from "./descriptors";
import {
  conditionsOverlap,
  conflictsOf,
  copyName,
  customIdFor,
  draftOf,
  listedActions,
  rebaseOverrides,
  saveDraft,
  shortcutsOf,
  withShortcuts,
} from "./pageModel";
import { builtinKeymap } from "./presets";

const title = (id: string) => id;

describe("the keymap page's draft", () => {
  test("Ctrl+G for Go to File conflicts with Go to Line", () => {
    const draft = draftOf({}, "windows");
    expect(conflictsOf(draft, "GotoFile", "Ctrl+G", ACTION_DESCRIPTORS, title)).toEqual([
      { action: "GotoLine", chord: "Ctrl+G", prefix: false },
    ]);
  });

  test("Ctrl+K on vscode-windows is a chord prefix of Save All", () => {
    const draft = draftOf({ keymap: "vscode-windows" }, "windows");
    const found = conflictsOf(draft, "GotoFile", "Ctrl+K", ACTION_DESCRIPTORS, title);
    expect(found).toContainEqual({ action: "SaveAll", chord: "Ctrl+K S", prefix: true });
  });

  test.each([
    ["editorFocus", "terminalFocus", false],
    ["hasEditor", "vcsAvailable", true],
    ["", "terminalFocus", true],
    ["editorFocus && !editorReadOnly", "editorFocus", true],
    ["!editorFocus", "editorFocus", false],
    ["vcsOperation == rebase", "vcsOperation == merge", false],
    ["vcsOperation == rebase", "vcsOperation != merge", true],
    ["projectViewFocus", "hasEditor && !editorReadOnly", true],
    ["a == 'x'", "b", true],
  ])("%j and %j overlap: %j", (a, b, want) => {
    expect(conditionsOverlap(a, b)).toBe(want);
    expect(conditionsOverlap(b, a)).toBe(want);
  });

  test("removing every shortcut stores an empty list; the preset's own list is no override", () => {
    let draft = draftOf({}, "windows");
    draft = withShortcuts(draft, "SaveDocument", []);
    expect(draft.overrides).toEqual({ SaveDocument: [] });
    expect(shortcutsOf(draft, "SaveDocument")).toEqual([]);
    draft = withShortcuts(draft, "SaveDocument", ["ctrl+s"]);
    expect(draft.overrides).toEqual({});
    expect(withShortcuts(draft, "vim.settings", []).overrides).toEqual({});
  });

  test("a custom keymap's change updates the global override of that action too", () => {
    const settings = {
      keymap: "custom.a",
      customKeymaps: { "custom.a": { name: "A", parent: "intellij-windows", overrides: { Find: ["F9"] } } },
      keymapOverrides: { Find: ["F9"], Replace: ["F8"] },
    };
    const draft = withShortcuts(draftOf(settings, "windows"), "Find", ["F10"]);
    expect(saveDraft(settings, "windows", draft)).toEqual([
      ["customKeymaps", { "custom.a": { name: "A", parent: "intellij-windows", overrides: { Find: ["F10"] } } }],
      ["keymapOverrides", { Find: ["F10"], Replace: ["F8"] }],
    ]);
  });

  test("switching built-in keymaps drops overrides equal to the new keymap's own", () => {
    expect(rebaseOverrides({ GotoFile: ["Ctrl+P"], Find: ["F9"] }, builtinKeymap("vscode-windows")!)).toEqual({
      Find: ["F9"],
    });
  });

  test("copies are named and given slug ids", () => {
    const copy = (name: string, n?: number) => (n ? `${name} copy ${n}` : `${name} copy`);
    const name = "IntelliJ IDEA (Windows)";
    const first = copyName(name, new Set([name]), copy);
    expect(first).toBe("IntelliJ IDEA (Windows) copy");
    expect(customIdFor(first, new Set())).toBe("custom.intellij-idea-windows-copy");
    const second = copyName(name, new Set([name, first]), copy);
    expect(second).toBe("IntelliJ IDEA (Windows) copy 2");
    expect(customIdFor(second, new Set(["custom.intellij-idea-windows-copy"]))).toBe(
      "custom.intellij-idea-windows-copy-2",
    );
    expect(customIdFor("!!!", new Set(["custom.keymap"]))).toBe("custom.keymap-2");
  });
});

describe("the actions the keymap page lists", () => {
  const textOf = (key: string) => `«${key}»`;
  // As the owner window sends them: registry titles and conditions, in the registry's order.
  const held = [
    { id: "plugin.scribe.greet", title: "Insert Greeting", when: "hasEditor" },
    { id: "toolwindow.plugin.lookout.view", title: "Lookout" },
    { id: "GotoFile", title: "Go to File (registered title)" },
    { id: "terminal.openAt", title: "Open At" },
    { id: "SaveDocument", title: "Save", when: "hasEditor" },
    { id: "project.option.flatten", title: "Flatten" },
  ];

  test("the held actions the catalogue describes, in its order and with its texts, then the plugins'", () => {
    expect(listedActions(held, ACTION_DESCRIPTORS, textOf)).toEqual([
      { id: "SaveDocument", title: "«editor.action.save»", when: "hasEditor && !editorReadOnly", hidden: false },
      { id: "GotoFile", title: "«editor.action.goToFile»", hidden: false },
      {
        id: "terminal.openAt",
        title: "«keymap.action.terminal.openAt»",
        hidden: true,
        category: "«keymap.group.terminal»",
      },
      { id: "plugin.scribe.greet", title: "Insert Greeting", when: "hasEditor", hidden: false },
    ]);
  });

  test("a catalogue entry no window holds is not listed, nor does its chord conflict", () => {
    const listed = listedActions(held, ACTION_DESCRIPTORS, textOf);
    expect(listed.map((a) => a.id)).not.toContain("ParameterInfo");
    expect(conflictsOf(draftOf({}, "windows"), "GotoFile", "Ctrl+P", listed, title)).toEqual([]);
  });

  test("a plugin's command bound by an override conflicts with a new shortcut of the same chord", () => {
    const listed = listedActions(held, ACTION_DESCRIPTORS, textOf);
    const draft = draftOf({ keymapOverrides: { "plugin.scribe.greet": ["Ctrl+Alt+G"] } }, "windows");
    expect(conflictsOf(draft, "GotoFile", "Ctrl+Alt+G", listed, title)).toEqual([
      { action: "plugin.scribe.greet", chord: "Ctrl+Alt+G", prefix: false },
    ]);
  });
});
