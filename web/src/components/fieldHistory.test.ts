import { describe, expect, test } from "vitest";
import { FieldHistory, historyKey, type FieldState } from "./fieldHistory";

const at = (value: string, caret = value.length): FieldState => ({ value, start: caret, end: caret });

function typeAll(h: FieldHistory, letters: string, times: number[]): string {
  let value = "";
  letters.split("").forEach((c, i) => {
    const next = value + c;
    h.change(at(value), at(next), "insertText", times[i]);
    value = next;
  });
  return value;
}

describe("field history", () => {
  test("typing abc quickly is one undo step", () => {
    const h = new FieldHistory();
    const value = typeAll(h, "abc", [0, 100, 200]);
    expect(h.undo(at(value))).toEqual(at(""));
    expect(h.undo(at(""))).toBeNull();
  });

  test("a, a pause of two seconds, then b is two steps", () => {
    const h = new FieldHistory();
    typeAll(h, "ab", [0, 2000]);
    expect(h.undo(at("ab"))?.value).toBe("a");
    expect(h.undo(at("a"))?.value).toBe("");
  });

  test("redo comes back and a new change clears it", () => {
    const h = new FieldHistory();
    h.change(at(""), at("x"), "insertFromPaste", 0);
    const back = h.undo(at("x"))!;
    expect(h.redo(back)?.value).toBe("x");
    h.undo(at("x"));
    h.change(at(""), at("y"), "insertText", 10);
    expect(h.redo(at("y"))).toBeNull();
  });

  test("keeps at most 100 earlier states", () => {
    const h = new FieldHistory();
    for (let i = 0; i < 150; i++) h.change(at(String(i)), at(String(i + 1)), "insertFromPaste", i);
    expect(h.depth).toBe(100);
  });

  test.each([
    [{ key: "z", ctrlKey: true, metaKey: false, shiftKey: false, altKey: false }, false, "undo"],
    [{ key: "Z", ctrlKey: true, metaKey: false, shiftKey: true, altKey: false }, false, "redo"],
    [{ key: "y", ctrlKey: true, metaKey: false, shiftKey: false, altKey: false }, false, "redo"],
    [{ key: "z", ctrlKey: true, metaKey: false, shiftKey: false, altKey: true }, false, null],
    [{ key: "z", ctrlKey: false, metaKey: true, shiftKey: false, altKey: false }, true, "undo"],
    [{ key: "y", ctrlKey: false, metaKey: true, shiftKey: false, altKey: false }, true, null],
  ])("%o on a Mac=%s is %s", (e, mac, out) => expect(historyKey(e, mac)).toBe(out));
});
