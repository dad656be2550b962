import { expect, test } from "vitest";
import { isVisible, orderStatusItems, toggleVisibility, type StatusItem } from "./statusItems";

const item = (id: string, side: "left" | "right", priority: number, hiddenByDefault = false): StatusItem => ({
  id,
  side,
  priority,
  hiddenByDefault,
  title: id,
  render: () => null,
});

test("left by descending priority, right by ascending, ties by id", () => {
  const { left, right } = orderStatusItems([
    item("l.b", "left", 1),
    item("r.z", "right", 5),
    item("l.a", "left", 1),
    item("l.top", "left", 9),
    item("r.a", "right", 5),
    item("r.first", "right", -2),
  ]);
  expect(left.map((i) => i.id)).toEqual(["l.top", "l.a", "l.b"]);
  expect(right.map((i) => i.id)).toEqual(["r.first", "r.a", "r.z"]);
});

test.each([
  ["nothing stored", false, undefined, true],
  ["stored false", false, { x: false }, false],
  ["hidden by default", true, {}, false],
  ["hidden by default, stored true", true, { x: true }, true],
  ["a malformed store", false, ["x"], true],
])("visibility: %s", (_name, hiddenByDefault, stored, expected) => {
  expect(isVisible(item("x", "left", 0, hiddenByDefault), stored)).toBe(expected);
});

test("toggling stores the opposite of what is shown and keeps the other entries", () => {
  expect(toggleVisibility(item("x", "left", 0), { y: false, z: "junk" })).toEqual({ y: false, x: false });
  expect(toggleVisibility(item("x", "left", 0, true), undefined)).toEqual({ x: true });
});
