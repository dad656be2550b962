// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installTooltips, placeTooltip, type TooltipController } from "./tooltip";

let tips: TooltipController;
let a: HTMLElement;
let b: HTMLElement;

function over(el: Element) {
  el.dispatchEvent(new MouseEvent("mouseover", { bubbles: true }));
}
function out(el: Element, to: Element | null = document.body) {
  el.dispatchEvent(new MouseEvent("mouseout", { bubbles: true, relatedTarget: to }));
}
const shown = () => (tips.element.hidden ? null : tips.element.textContent);

beforeEach(() => {
  vi.useFakeTimers();
  document.body.innerHTML =
    '<button id="a" data-tooltip="Alpha"><span id="inner">i</span></button><button id="b" data-tooltip="Beta" data-tooltip-shortcut="Ctrl+K">b</button>';
  a = document.getElementById("a")!;
  b = document.getElementById("b")!;
  tips = installTooltips(document);
});

// The files of a worker share one document (vitest runs them unisolated): the next one starts empty.
afterEach(() => {
  tips.dispose();
  document.body.innerHTML = "";
  vi.useRealTimers();
});

describe("tooltips", () => {
  test("appear 600 ms after the pointer enters; leaving into a child keeps it", () => {
    over(a);
    vi.advanceTimersByTime(599);
    expect(shown()).toBeNull();
    vi.advanceTimersByTime(1);
    expect(shown()).toBe("Alpha");
    expect(tips.element.getAttribute("role")).toBe("tooltip");
    out(a, document.getElementById("inner"));
    expect(shown()).toBe("Alpha");
    out(a);
    expect(shown()).toBeNull();
  });

  test("hidden, then another element 300 ms later shows at once; 500 ms later it waits 600 ms", () => {
    over(a);
    vi.advanceTimersByTime(600);
    out(a);
    vi.advanceTimersByTime(300);
    over(b);
    expect(shown()).toContain("Beta");
    expect(tips.element.querySelector("kbd")?.textContent).toBe("Ctrl+K");
    out(b);
    vi.advanceTimersByTime(500);
    over(a);
    expect(shown()).toBeNull();
    vi.advanceTimersByTime(600);
    expect(shown()).toBe("Alpha");
  });

  test("moving from a showing tooltip to another element shows it at once", () => {
    over(a);
    vi.advanceTimersByTime(600);
    over(b);
    expect(shown()).toContain("Beta");
  });

  test("a key press hides it and Escape that closed one is swallowed; a pointer press silences focus until a key", () => {
    over(a);
    vi.advanceTimersByTime(600);
    const esc = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    const reached = vi.fn();
    document.addEventListener("keydown", reached);
    a.dispatchEvent(esc);
    expect(shown()).toBeNull();
    expect(esc.defaultPrevented).toBe(true);
    expect(reached).not.toHaveBeenCalled();
    document.removeEventListener("keydown", reached);

    a.dispatchEvent(new Event("pointerdown", { bubbles: true }));
    b.dispatchEvent(new FocusEvent("focusin", { bubbles: true }));
    vi.advanceTimersByTime(2000);
    expect(shown()).toBeNull();
    b.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true }));
    b.dispatchEvent(new FocusEvent("focusin", { bubbles: true }));
    vi.advanceTimersByTime(600);
    expect(shown()).toContain("Beta");
    b.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
    expect(shown()).toBeNull();
  });

  test("scrolls and the window losing focus hide it", () => {
    for (const hideIt of [
      () => document.dispatchEvent(new Event("scroll")),
      () => window.dispatchEvent(new Event("blur")),
    ]) {
      over(a);
      vi.advanceTimersByTime(600);
      expect(shown()).toBe("Alpha");
      hideIt();
      expect(shown()).toBeNull();
      vi.advanceTimersByTime(1000);
    }
  });

  test("placed 6 px below, flipped above or shifted to stay 6 px inside", () => {
    const anchor = { left: 100, top: 100, bottom: 120, width: 20 };
    expect(placeTooltip(anchor, { width: 60, height: 20 }, 800, 600)).toEqual({ left: 80, top: 126 });
    expect(placeTooltip({ ...anchor, top: 570, bottom: 590 }, { width: 60, height: 20 }, 800, 600)).toEqual({
      left: 80,
      top: 544,
    });
    expect(placeTooltip({ ...anchor, left: 790 }, { width: 60, height: 20 }, 800, 600).left).toBe(734);
    expect(placeTooltip({ ...anchor, left: 0 }, { width: 60, height: 20 }, 800, 600).left).toBe(6);
  });
});
