import { describe, expect, test } from "vitest";
import { DoubleModifier } from "./gesture";
import { PendingStrokes } from "./sequence";
import { resolveKeymap } from "./resolve";

const none = { ctrlKey: false, altKey: false, metaKey: false, shiftKey: false };
const ctrl = { ...none, ctrlKey: true };

function doubleCtrl(gapMs: number): string | null {
  const g = new DoubleModifier();
  g.down({ ...ctrl, key: "Control" }, 0);
  g.up({ key: "Control" }, 50);
  g.down({ ...ctrl, key: "Control" }, 50 + gapMs);
  return g.chord("Ctrl+ArrowUp", ctrl);
}

describe("doubled modifier", () => {
  test.each([
    [100, "Ctrl Ctrl+ArrowUp"],
    [300, "Ctrl Ctrl+ArrowUp"],
    [301, null],
  ])("a second press %i ms after the release gives %j", (gap, want) => {
    expect(doubleCtrl(gap)).toBe(want);
  });

  test("another modifier held, a repeat or a held-too-long first press resets", () => {
    const g = new DoubleModifier();
    g.down({ ...ctrl, key: "Control" }, 0);
    g.up({ key: "Control" }, 400);
    g.down({ ...ctrl, key: "Control" }, 450);
    expect(g.chord("Ctrl+ArrowUp", ctrl)).toBeNull();
    g.down({ ...ctrl, key: "Control" }, 0);
    g.up({ key: "Control" }, 10);
    g.down({ ...ctrl, shiftKey: true, key: "Control" }, 20);
    expect(g.chord("Ctrl+Shift+ArrowUp", { ...ctrl, shiftKey: true })).toBeNull();
  });
});

describe("pending strokes", () => {
  test("Ctrl+K waits; S completes Save All; X passes on and forgets Ctrl+K", () => {
    const k = resolveKeymap({ keymap: "vscode-windows" }, "windows");
    const p = new PendingStrokes();
    expect(p.press("Ctrl+K", k)).toEqual({ kind: "prefix" });
    expect(p.press("S", k)).toEqual({ kind: "bound", chord: "Ctrl+K S", action: "SaveAll" });
    expect(p.press("Ctrl+K", k)).toEqual({ kind: "prefix" });
    expect(p.press("X", k)).toEqual({ kind: "none" });
    expect(p.waiting).toBe(false);
    expect(p.press("S", k)).toEqual({ kind: "none" });
  });
});
