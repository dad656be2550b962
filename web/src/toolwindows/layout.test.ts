import { describe, expect, test } from "vitest";
import {
  badgeText,
  hideAll,
  initialState,
  isVisible,
  loadState,
  moveTo,
  readLayout,
  savedForm,
  setSize,
  setSplit,
  show,
  stretch,
  stripeDragged,
  stripeKeyed,
  stripeOf,
  type WindowDef,
} from "./layout";

const DEFS: WindowDef[] = [
  { id: "project", anchor: "left", order: 0, title: "Project" },
  { id: "git", anchor: "bottom", order: 5, title: "Git" },
  { id: "terminal", anchor: "bottom", order: 10, title: "Terminal" },
  { id: "log", anchor: "bottom", order: 20, title: "Log", startsHidden: true },
  { id: "notifications", anchor: "right", order: 10, title: "Notifications", startsHidden: true },
  { id: "commit", anchor: "right", order: 5, title: "Commit" },
];
const all = (id: string) => DEFS.some((d) => d.id === id);

describe("the stored layout", () => {
  test.each([
    [{ sizes: { left: 79, right: 4001, bottom: 300.4 } }, { left: 240, right: 300, bottom: 300 }],
    [{ sizes: { left: "500", right: null, bottom: 80 } }, { left: 240, right: 300, bottom: 80 }],
  ])("sizes out of range or of the wrong kind give the defaults", (saved, sizes) => {
    expect(readLayout({ v: 2, ...saved }).sizes).toEqual(sizes);
  });

  test("splits outside 0.1–0.9 give 0.5; placements keep only what is well formed", () => {
    const l = readLayout({
      splits: { left: 0.95, bottom: 0.3, right: 0.05 },
      placements: { a: { anchor: "top" }, b: { anchor: "right", secondary: true }, c: { anchor: "left", order: "1" } },
      stripeButtons: { git: false, x: 1 },
    });
    expect(l.splits).toEqual({ left: 0.5, bottom: 0.3, right: 0.5 });
    // A version 1 file: a right anchor with secondary means the split slot.
    expect(l.placements).toEqual({ b: { anchor: "right", split: true }, c: { anchor: "left" } });
    expect(l.stripeButtons).toEqual({ git: false });
    expect(readLayout(null).visible.left).toBe("project");
  });

  test("a window that starts hidden is hidden on load; the others go to their slots", () => {
    const s = loadState({ v: 2, visible: { bottom: "log", right: "commit", left: "git" } }, DEFS);
    expect(isVisible(s, "log")).toBe(false);
    expect(s.visible.right).toBe("commit");
    // Git belongs at the bottom, which is free once the Log went.
    expect(s.visible.left).toBeNull();
    expect(s.visible.bottom === "git" || s.visible.bottom === null).toBe(true);
  });
});

describe("showing and hiding", () => {
  test("Hide All twice restores exactly what was shown; a show in between drops the stash", () => {
    let s = show(show(initialState(), DEFS, "git", false, 1), DEFS, "commit", false, 2);
    const before = { ...s.visible };
    s = hideAll(s, all);
    expect(Object.values(s.visible).every((v) => v === null)).toBe(true);
    expect(hideAll(s, all).visible).toEqual(before);
    const shownBetween = show(s, DEFS, "terminal", true, 3);
    expect(shownBetween.stashed).toBeNull();
    expect(hideAll(hideAll(shownBetween, all), all).visible.bottom).toBe("terminal");
  });

  test("moving the only left window to the right split leaves left empty and is saved", () => {
    let s = show(initialState(), DEFS, "project", false, 1);
    s = moveTo(s, DEFS, "project", "right-split", null);
    expect(s.visible.left).toBeNull();
    expect(s.visible["right-split"]).toBe("project");
    const again = loadState(JSON.parse(JSON.stringify(savedForm(s))), DEFS);
    expect(again.visible["right-split"]).toBe("project");
    expect(again.placements.project).toEqual({ anchor: "right", split: true, order: 10 });
  });

  test("moving before another window renumbers the slot", () => {
    const s = moveTo(initialState(), DEFS, "terminal", "bottom", "git");
    expect(s.placements.terminal.order).toBe(10);
    expect(s.placements.git.order).toBe(20);
  });

  test("sizes, splits and stretching", () => {
    let s = initialState();
    expect(setSize(s, "left", 79)).toBe(s);
    expect(setSize(s, "left", 300.6).sizes.left).toBe(301);
    expect(setSplit(s, "bottom", 0.95).splits.bottom).toBe(0.9);
    expect(setSplit(s, "bottom", 0.33333).splits.bottom).toBe(0.333);
    // Nothing ever shown: stretching does nothing.
    expect(stretch(s, "up", { width: 1000, height: 800 })).toBe(s);
    s = show(s, DEFS, "terminal", true, 1);
    expect(stretch(s, "up", { width: 1000, height: 800 }).sizes.bottom).toBe(304);
    expect(stretch(s, "down", { width: 1000, height: 800 }).sizes.bottom).toBe(256);
    expect(stretch(s, "left", { width: 1000, height: 800 })).toBe(s);
    expect(stretch({ ...s, sizes: { ...s.sizes, bottom: 630 } }, "up", { width: 1000, height: 800 }).sizes.bottom).toBe(
      640,
    );
  });

  test.each([
    [150, "99+"],
    [99, "99"],
    [0, null],
    ["", null],
    [undefined, null],
    ["new", "new"],
  ])("badge %s shows %s", (value, shown) => {
    expect(badgeText(value as number | string | undefined, "99+")).toBe(shown);
  });
});

describe("the stripes' look", () => {
  test("stored widths are clamped; a drag below 44 hides the names and keeps the width", () => {
    expect(stripeOf(undefined, "left")).toEqual({ width: 56, names: null });
    expect(stripeOf({ stripes: { left: { width: 120, names: false } } }, "left")).toEqual({ width: 96, names: false });
    expect(stripeOf({ stripes: { right: { width: 10 } } }, "right").width).toBe(44);
    expect(stripeDragged(40, 70)).toEqual({ width: 70, names: false });
    expect(stripeDragged(60.4, 70)).toEqual({ width: 60, names: true });
    expect(stripeDragged(200, 70)).toEqual({ width: 96, names: true });
  });

  test.each([
    [true, false, 56, { width: 44, names: true }],
    [false, false, 56, null],
    [true, true, 92, { width: 96, names: true }],
    [false, true, 50, { width: 50, names: false }],
    [false, true, 60, { width: 52, names: true }],
  ])("the %s arrow key with names %s at %i gives %o", (outward, names, width, next) => {
    expect(stripeKeyed(outward, names, width)).toEqual(next);
  });
});
