import { describe, expect, it } from "vitest";
import { namedSection, OutlineReader, subsections } from "./taskDocument";

const enc = new TextEncoder();

describe("task documents", () => {
  it("outlines headings across chunk cuts, skipping fenced code", () => {
    const text = "intro\n# 1 Scope\ntext\n## 1.1 Parts\n```\n# not a heading\n```\n# 2 Rules\nend\n";
    const bytes = enc.encode(text);
    const reader = new OutlineReader();
    reader.feed(bytes.subarray(0, 10));
    reader.feed(bytes.subarray(10, 25));
    reader.feed(bytes.subarray(25));
    const h = reader.finish(bytes.length);
    expect(h.map((x) => [x.number, x.level])).toEqual([
      ["1", 1],
      ["1.1", 2],
      ["2", 1],
    ]);
    expect(h[0].start).toBe(text.indexOf("# 1 Scope"));
    expect(h[0].end).toBe(text.indexOf("# 2 Rules"));
    expect(h[1].end).toBe(text.indexOf("# 2 Rules"));
    expect(h[2].end).toBe(bytes.length);
    expect(subsections(h, h[0]).map((x) => x.number)).toEqual(["1.1"]);
  });

  it.each([
    ["Apply FEAT-2026-12 §3", null],
    ["See FEAT-2026-12 §3 and then §3.2 of the rules", "3.2"],
    ["Implement the rates as §3.2 says", "3.2"],
    ["read par. 4.1 first", "4.1"],
    ["From `spec.md` §2", null],
    ["FUNDACIONAL §1", null],
    ["nothing here", null],
  ])("%s names %s", (summary, section) => {
    expect(namedSection(summary)).toBe(section);
  });
});
