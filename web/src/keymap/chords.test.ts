import { describe, expect, test } from "vitest";
import { displayChord, normaliseChord, strokeOfEvent } from "./chords";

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
});
