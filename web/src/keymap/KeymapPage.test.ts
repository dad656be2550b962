import { expect, test } from "vitest";
import { titleMatches } from "./KeymapPage";

test.each([
  ["Go to File…", "file", true],
  ["Go to File…", "gtf", true],
  ["Go to File…", "gof", true],
  ["Go to File…", "oto", false],
  ["Go to File…", "gx", false],
  ["Move Line Up", "mlu", true],
  ["Move Line Up", "mvl", false],
  ["HighlightUsagesInFile", "hu", true],
])("%j matches %j: %j", (title, query, want) => {
  expect(titleMatches(title, query)).toBe(want);
});
