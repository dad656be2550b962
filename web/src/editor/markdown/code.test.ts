import { isValidElement, type ReactNode } from "react";
import { describe, expect, test } from "vitest";
import { colouredRuns } from "./code";

// The coloured pieces of a block, as "class:text".
const coloured = (runs: ReactNode[] | null) =>
  (runs ?? []).flatMap((r) =>
    isValidElement<{ className: string; children: string }>(r) ? [`${r.props.className}:${r.props.children}`] : [],
  );

describe("a fenced code block of the preview", () => {
  test.each([
    // An own mode that CodeMirror's list lacks, by its name, its alias and as an extension.
    ["batch", "@rem note\necho hi\n", ["md-tok-comment:@rem note", "md-tok-keyword:echo"]],
    ["bat", "echo hi\n", ["md-tok-keyword:echo"]],
    // One of CodeMirror's own.
    ["rust", "fn main() {}\n", ["md-tok-keyword:fn"]],
  ])("in %s is coloured", async (info, code, want) => {
    const runs = coloured(await colouredRuns(info, code));
    for (const w of want) expect(runs).toContain(w);
  });

  test("in no known language stays plain", async () => {
    expect(await colouredRuns("nosuchlanguage", "x = 1\n")).toBeNull();
    expect(await colouredRuns("", "x = 1\n")).toBeNull();
  });
});
