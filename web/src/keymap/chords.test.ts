import { describe, expect, test } from "vitest";
import { displayChord, mouseShortcutOf, normaliseChord, strokeOfEvent } from "./chords";

describe("chord texts", () => {
  test.each([
    ["ctrl+shift+n", "Ctrl+Shift+N"],
    ["Shift+Ctrl+N", "Ctrl+Shift+N"],
    ["control+shift+N", "Ctrl+Shift+N"],
    ["Ctrl++", "Ctrl++"],
    ["Hyper+K", null],
    ["cmd+opt+l", "Alt+Meta+L"],
    ["ctrl+k  s", "Ctrl+K S"],
    ["Ctrl Ctrl+arrowup", "Ctrl Ctrl+ArrowUp"],
    ["alt+f12", "Alt+F12"],
    ["shift+esc", "Shift+Escape"],
    ["ctrl+del", "Ctrl+Delete"],
    ["ctrl+`", "Ctrl+`"],
    ["", null],
  ])("%j normalises to %j", (raw, want) => {
    expect(normaliseChord(raw)).toBe(want);
  });

  test("a key press gives its stroke from the physical key", () => {
    const mods = { ctrlKey: true, altKey: false, metaKey: false, shiftKey: true };
    expect(strokeOfEvent({ ...mods, key: "N", code: "KeyN" })).toBe("Ctrl+Shift+N");
    expect(strokeOfEvent({ ...mods, key: "?", code: "Slash" })).toBe("Ctrl+Shift+/");
    expect(strokeOfEvent({ ...mods, key: "Control", code: "ControlLeft" })).toBeNull();
    expect(strokeOfEvent({ ...mods, shiftKey: false, key: "ArrowUp", code: "ArrowUp" })).toBe("Ctrl+ArrowUp");
  });

  test("display on each platform", () => {
    expect(displayChord("Ctrl+Shift+N", "windows")).toBe("Ctrl+Shift+N");
    expect(displayChord("Meta+Shift+N", "windows")).toBe("Win+Shift+N");
    expect(displayChord("Alt+Shift+C", "macos")).toBe("⌥⇧C");
    expect(displayChord("Meta+Shift+Ctrl+K", "macos")).toBe("⌃⇧⌘K");
    expect(displayChord("Ctrl+K S", "windows")).toBe("Ctrl+K S");
    expect(displayChord("Ctrl++", "windows")).toBe("Ctrl++");
  });

  test.each([
    [{ button: 0, ctrlKey: true }, "Ctrl+Click"],
    [{ button: 0, shiftKey: true, metaKey: true }, "Meta+Shift+Click"],
    [{ button: 0 }, null],
    [{ button: 0, shiftKey: true }, null],
    [{ button: 1, ctrlKey: true }, null],
    [{ button: 2, altKey: true }, null],
    [{ button: 3 }, "Button4"],
    [{ button: 4, altKey: true }, "Alt+Button5"],
  ])("the mouse recorder takes %j as %j", (press, want) => {
    const held = { ctrlKey: false, altKey: false, metaKey: false, shiftKey: false };
    expect(mouseShortcutOf({ ...held, ...press })).toBe(want);
  });
});
