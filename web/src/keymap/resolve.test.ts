import { describe, expect, test } from "vitest";
import { ACTION_DESCRIPTORS } from "./descriptors";
import { builtinKeymap } from "./presets";
import { chordOfAction, chordsOfAction, platformOf, resolveKeymap } from "./resolve";

describe("keymaps", () => {
  test("intellij-windows after the project view's merge: 149 primary and 10 shared", () => {
    const k = builtinKeymap("intellij-windows")!;
    expect(k.bindings.size).toBe(149);
    expect(k.shared.size).toBe(10);
    expect(k.shared.get("Alt+Insert")).toBe("project.newFile");
    expect(k.bindings.get("Alt+Insert")).toBe("Generate");
    expect(k.bindings.get("Delete")).toBe("project.delete");
    expect(k.bindings.get("Ctrl Ctrl+ArrowUp")).toBe("EditorCloneCaretAbove");
  });

  test("every bound action has a descriptor or is one the areas register apart", () => {
    const ids = new Set(ACTION_DESCRIPTORS.map((d) => d.id));
    expect(ids.size).toBe(210);
    for (const id of [
      "intellij-macos",
      "intellij-windows",
      "vscode-macos",
      "vscode-windows",
      "eclipse-macos",
      "eclipse-windows",
    ]) {
      const k = builtinKeymap(id)!;
      for (const a of [...k.bindings.values(), ...k.shared.values()]) expect(ids, `${id}: ${a}`).toContain(a);
    }
  });

  test("the catalogue's conditions", () => {
    const counts = new Map<string, number>();
    for (const d of ACTION_DESCRIPTORS) counts.set(d.when ?? "", (counts.get(d.when ?? "") ?? 0) + 1);
    expect(Object.fromEntries(counts)).toEqual({
      "": 61,
      projectViewFocus: 23,
      hasEditor: 62,
      "hasEditor && !editorReadOnly": 38,
      vcsAvailable: 11,
      "editorFocus && !editorReadOnly": 6,
      "!editorFocus": 5,
      terminalFocus: 4,
    });
  });

  test("an override takes the chord from its action and drops the action's own", () => {
    const k = resolveKeymap({ keymapOverrides: { GotoFile: ["Ctrl+G"] } }, "windows");
    expect(k.chords.get("Ctrl+G")).toBe("GotoFile");
    expect(chordsOfAction(k, "GotoLine")).toEqual([]);
    expect(k.chords.has("Ctrl+Shift+N")).toBe(false);
  });

  test.each([
    [{}, "windows"],
    [{ keymap: "vscode-macos" }, "macos"],
    [{ keymapOverrides: { GotoFile: ["Ctrl+G", "Alt+Insert"], SaveDocument: [] } }, "windows"],
  ] as const)("every action's chords of %j on %s are the keymap's, primary first, each once", (settings, platform) => {
    const k = resolveKeymap(settings, platform);
    const walked = (action: string) => {
      const out: string[] = [];
      for (const map of [k.chords, k.shared])
        for (const [c, a] of map) if (a === action && !out.includes(c)) out.push(c);
      return out;
    };
    const actions = new Set([...k.chords.values(), ...k.shared.values(), "SaveDocument", "no.such.action"]);
    for (const action of actions) expect(chordsOfAction(k, action), action).toEqual(walked(action));
    // Asked again, and of a keymap resolved again from other settings, the answers stay each keymap's own.
    const other = resolveKeymap({ keymapOverrides: { GotoFile: ["F7"] } }, platform);
    expect(chordsOfAction(other, "GotoFile")).toEqual(["F7"]);
    expect(chordsOfAction(k, "GotoFile")).toEqual(walked("GotoFile"));
  });

  test("an empty list unbinds, a list with a non-string is ignored", () => {
    const k = resolveKeymap({ keymapOverrides: { SaveDocument: [], GotoFile: ["Ctrl+P", 3] } }, "windows");
    expect(chordsOfAction(k, "SaveDocument")).toEqual([]);
    expect(chordOfAction(k, "GotoFile")).toBe("Ctrl+Shift+N");
  });

  test.each([
    [{}, "windows", "intellij-windows"],
    [{}, "macos", "intellij-macos"],
    [{ keymap: "vscode-windows" }, "macos", "vscode-windows"],
    [{ keymap: "nonesuch" }, "windows", "intellij-windows"],
    [
      { keymap: "custom.a", customKeymaps: { "custom.a": { name: "A", parent: "eclipse-windows" } } },
      "windows",
      "custom.a",
    ],
    [
      { keymap: "custom.a", customKeymaps: { "custom.a": { name: "A", parent: "gone" } } },
      "windows",
      "intellij-windows",
    ],
  ] as const)("%j on %s resolves to %s", (settings, platform, id) => {
    expect(resolveKeymap(settings, platform).id).toBe(id);
  });

  test("a custom keymap's overrides apply, then the global ones; a lost parent drops its own", () => {
    const customKeymaps = {
      "custom.a": { name: "A", parent: "intellij-windows", overrides: { Find: ["Ctrl+Alt+Shift+F"] } },
    };
    const k = resolveKeymap({ keymap: "custom.a", customKeymaps, keymapOverrides: { Replace: ["F9"] } }, "windows");
    expect(k.chords.get("Ctrl+Alt+Shift+F")).toBe("Find");
    expect(k.chords.get("F9")).toBe("Replace");
    const lost = { "custom.a": { ...customKeymaps["custom.a"], parent: "gone" } };
    const l = resolveKeymap(
      { keymap: "custom.a", customKeymaps: lost, keymapOverrides: { Replace: ["F9"] } },
      "windows",
    );
    expect(l.chords.get("Ctrl+F")).toBe("Find");
    expect(l.chords.get("F9")).toBe("Replace");
  });

  test("two-stroke chords give their prefixes", () => {
    const k = resolveKeymap({ keymap: "vscode-windows" }, "windows");
    expect(k.chords.get("Ctrl+K S")).toBe("SaveAll");
    expect([...k.prefixes]).toEqual(["Ctrl+K"]);
  });

  test("the platform comes from the user-agent data, else the navigator", () => {
    expect(platformOf({ userAgentData: { platform: "macOS" }, platform: "Linux" })).toBe("macos");
    expect(platformOf({ userAgentData: { platform: " " }, platform: "MacIntel" })).toBe("macos");
    expect(platformOf({ platform: "Linux x86_64" })).toBe("windows");
  });
});

describe("the keymap settings as the window reads them", async () => {
  const { keymapSettingsOf } = await import("./store");
  test("the defaults' keymap does not count; the global layer's does", () => {
    const answer = {
      defaults: { keymap: "intellij-windows" },
      global: { values: { keymapOverrides: { Find: ["F9"] } } },
    };
    expect(keymapSettingsOf({ answer, changed: new Map() }).keymap).toBeUndefined();
    const chosen = { ...answer, global: { values: { keymap: "vscode-macos" } } };
    expect(keymapSettingsOf({ answer: chosen, changed: new Map() }).keymap).toBe("vscode-macos");
    expect(keymapSettingsOf({ answer, changed: new Map([["keymap", "eclipse-windows"]]) }).keymap).toBe(
      "eclipse-windows",
    );
  });
});

describe("the keymap in force", async () => {
  const { currentKeymap, platform } = await import("./store");
  test("reads as the platform's default until one is set, and tells its subscribers of each change", () => {
    const before = currentKeymap.version();
    expect(currentKeymap.get()).toEqual(resolveKeymap({}, platform));
    expect(currentKeymap.version()).toBe(before);
    let told = 0;
    const off = currentKeymap.subscribe(() => told++);
    const chosen = resolveKeymap({ keymap: "eclipse-windows" }, platform);
    currentKeymap.set(chosen);
    currentKeymap.set(chosen);
    off();
    expect([currentKeymap.get(), currentKeymap.version(), told]).toEqual([chosen, before + 1, 1]);
    currentKeymap.set(resolveKeymap({}, platform));
  });
});
