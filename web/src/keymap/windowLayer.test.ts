// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { windowShortcut } from "./windowLayer";

describe("the window's keys in a terminal", () => {
  it("leave Ctrl+W to a shown terminal, and take it from one the stage has hidden", () => {
    document.body.innerHTML = `
      <div class="session-terminal"><textarea id="shown"></textarea></div>
      <div class="session-terminal" hidden><textarea id="hidden"></textarea></div>
      <button id="button">View</button>`;
    const cases: [string, string, string | null][] = [
      ["shown", "w", null],
      ["shown", "Tab", "next-tab"],
      ["hidden", "w", "close-tab"],
      ["hidden", "Tab", "next-tab"],
      ["button", "w", "close-tab"],
    ];
    for (const [id, key, expected] of cases) {
      const el = document.getElementById(id)!;
      // A hidden element keeps the focus until the browser's next style pass.
      Object.defineProperty(document, "activeElement", { configurable: true, get: () => el });
      const e = new KeyboardEvent("keydown", { key, ctrlKey: true, bubbles: true });
      Object.defineProperty(e, "target", { value: el });
      expect([id, key, windowShortcut(e)]).toEqual([id, key, expected]);
    }
    Reflect.deleteProperty(document, "activeElement");
  });
});
