import { describe, expect, it } from "vitest";
import { appendOutput, MAX_LINES, plainText } from "./screen";

describe("the session panel's text", () => {
  it.each([
    ["plain", "hello", "hello"],
    ["colours", "\x1b[1;32mok\x1b[0m", "ok"],
    ["title", "\x1b]0;agent\x07ready", "ready"],
    ["line ends", "a\r\nb\r", "a\nb"],
    ["bell and backspace", "a\x07\x08b", "ab"],
  ])("%s", (_, input, expected) => {
    expect(plainText(input)).toBe(expected);
  });

  it("keeps only the last lines", () => {
    let screen = "";
    for (let i = 0; i < MAX_LINES + 10; i++) screen = appendOutput(screen, `line ${i}\n`);
    expect(screen.split("\n").length).toBe(MAX_LINES);
    expect(screen.endsWith(`line ${MAX_LINES + 9}\n`)).toBe(true);
  });
});
