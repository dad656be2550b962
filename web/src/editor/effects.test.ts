import { expect, test } from "vitest";
import { effectDecoration, effectsCss } from "./effects";

test.each([
  ["underline", "", "underline"],
  ["wave", "#ff0000", "underline wavy #ff0000"],
  ["strikeout #0a0", "", "line-through #0a0"],
  ["wave currentColor", "#123456", "underline wavy currentColor"],
  ["underline", "red; }", "underline"],
  ["", "#fff", null],
  ["blink", "", null],
])("effect %j with colour %j", (value, colour, expected) => {
  expect(effectDecoration(value, colour)).toBe(expected);
});

test("a rule for each token with an effect, none for the others", () => {
  const vars: Record<string, string> = { "--tk-syn-keyword-effect": "wave", "--tk-syn-keyword-effect-color": "#f00" };
  expect(
    effectsCss(
      [
        ["k1", "keyword"],
        ["s1", "string"],
      ],
      (n) => vars[n] ?? "",
    ),
  ).toBe(".k1 { text-decoration: underline wavy #f00; }");
});
