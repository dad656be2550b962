import { expect, test } from "vitest";
import { settingOf } from "./store";

test.each([
  ["nested global values", { global: { values: { appearance: { mainToolbar: 1 } } }, defaults: {} }, 1],
  ["flat global values", { global: { values: { "appearance.mainToolbar": 2 } } }, 2],
  ["the global layer's content", { global: { content: { appearance: { mainToolbar: 3 } } }, defaults: {} }, 3],
  [
    "the global value over the default",
    { global: { values: { appearance: { mainToolbar: 4 } } }, defaults: { appearance: { mainToolbar: 0 } } },
    4,
  ],
  ["the default alone", { global: { values: {} }, defaults: { appearance: { mainToolbar: 5 } } }, 5],
  [
    "a stored false is a value",
    { global: { content: { appearance: { mainToolbar: false } } }, defaults: { appearance: { mainToolbar: true } } },
    false,
  ],
  ["nothing", { global: null }, undefined],
  ["no answer", null, undefined],
])("%s", (_name, answer, expected) => {
  expect(settingOf(answer, "appearance.mainToolbar")).toBe(expected);
});
