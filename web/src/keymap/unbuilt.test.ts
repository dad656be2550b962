import { describe, expect, test } from "vitest";
import { ACTION_DESCRIPTORS } from "./descriptors";
import { BUILTIN_KEYMAPS } from "./presets";
import { resolveKeymap } from "./resolve";
import { UNBUILT_ACTIONS, unhandledBindings } from "./unbuilt";

const without = (map: ReadonlyMap<string, string>) => [...map].filter(([, a]) => !UNBUILT_ACTIONS.has(a));

describe("the actions not built yet", () => {
  test("are catalogue actions", () => {
    const ids = new Set(ACTION_DESCRIPTORS.map((d) => d.id));
    for (const id of UNBUILT_ACTIONS) expect(ids, id).toContain(id);
  });

  test.each(BUILTIN_KEYMAPS.map((k) => [k.id, k] as const))(
    "%s ships its data without them, and all the rest of it",
    (_id, k) => {
      expect([...k.bindings]).toEqual(without(k.data.bindings));
      expect([...k.shared]).toEqual(without(k.data.shared));
    },
  );

  test("the default keymap leaves their keys free, and binds the built ones again", () => {
    const k = resolveKeymap({}, "windows");
    expect(k.chords.has("Shift+F9")).toBe(false);
    expect(k.chords.get("Alt+ArrowUp")).toBe("MethodUp");
    expect(k.chords.get("Ctrl+Shift+T")).toBe("GotoTest");
    expect(k.chords.get("Ctrl+Alt+ArrowDown")).toBe("NextOccurence");
    expect(k.chords.get("Ctrl+Alt+ArrowUp")).toBe("PreviousOccurence");
    expect(k.shared.get("Ctrl+Shift+T")).toBe("terminal.new");
    expect(ACTION_DESCRIPTORS.find((d) => d.id === "terminal.new")?.when).toBe("terminalFocus");
  });

  test("an override may still bind one: the keymap in force is the user's", () => {
    const k = resolveKeymap({ keymapOverrides: { "run.debug": ["Shift+F9"] } }, "windows");
    expect(k.chords.get("Shift+F9")).toBe("run.debug");
  });
});

describe("the bindings without a handler", () => {
  // What the catalogue says is built; the browser test asks the page's own registry.
  const built = (id: string) => ACTION_DESCRIPTORS.some((d) => d.id === id) && !UNBUILT_ACTIONS.has(id);

  test("none in the shipped keymaps", () => {
    expect(unhandledBindings(BUILTIN_KEYMAPS, built)).toEqual([]);
  });

  test("a planted keymap's unknown and unbuilt actions are reported, primary and shared", () => {
    const planted = {
      id: "planted",
      bindings: new Map([
        ["Ctrl+Alt+Shift+F11", "NoSuchAction"],
        ["Ctrl+S", "SaveDocument"],
      ]),
      shared: new Map([["Shift+F9", "run.debug"]]),
    };
    expect(unhandledBindings([...BUILTIN_KEYMAPS, planted], built)).toEqual([
      { keymap: "planted", chord: "Ctrl+Alt+Shift+F11", action: "NoSuchAction" },
      { keymap: "planted", chord: "Shift+F9", action: "run.debug" },
    ]);
  });

  test("the keymaps' data, as it was shipped before, binds unbuilt actions", () => {
    const data = BUILTIN_KEYMAPS.map((k) => ({ id: k.id, ...k.data }));
    const found = unhandledBindings(data, built).filter((b) => b.keymap === "intellij-windows");
    expect(found).toContainEqual({ keymap: "intellij-windows", chord: "Shift+F9", action: "run.debug" });
  });
});
