import { EditorState, Text } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { foldsAtOpen, stickyLines, type FoldAtOpen } from "./structure";
import { moved, Span, Spans } from "./structureSpans";

const spans = (ranges: { from: number; to: number }[]) => Spans.from(ranges);

// The lines as each range's two ends are read by line, the way sticky scroll first chose them.
function byLookup(doc: Text, lists: { from: number; to: number }[][], topLine: number): number[] {
  const starts = new Set<number>();
  const candidates: number[] = [];
  for (const list of lists)
    for (const { from, to } of list) {
      const first = doc.lineAt(from).number;
      const last = doc.lineAt(to).number;
      if (first < topLine && last >= topLine && last > first && !starts.has(first)) {
        starts.add(first);
        candidates.push(first);
      }
    }
  return candidates.sort((a, b) => a - b).slice(-5);
}

describe("sticky scroll's lines", () => {
  it("are those of the ranges read by line, for every top line and ranges ending anywhere on a line", () => {
    let seed = 12345;
    const random = (n: number) => (seed = (seed * 48271) % 2147483647) % n;
    const doc = Text.of(Array.from({ length: 60 }, (_, i) => (i % 7 === 3 ? "" : `line ${i} ${"x".repeat(i % 5)}`)));
    const point = () => {
      // A line's start, its end, or inside it: where the two readings could part.
      const line = doc.line(1 + random(doc.lines));
      return [line.from, line.to, line.from + random(line.length + 1)][random(3)];
    };
    for (let round = 0; round < 300; round++) {
      const lists = [0, 1].map(() =>
        Array.from({ length: random(12) }, () => {
          const a = point();
          const b = point();
          return { from: Math.min(a, b), to: Math.max(a, b) };
        }),
      );
      for (let top = 1; top <= doc.lines; top++)
        expect(stickyLines(doc, lists.map(spans), top), `round ${round}, top ${top}`).toEqual(
          byLookup(doc, lists, top),
        );
    }
  });

  it("keeps the innermost five of deeper nesting", () => {
    const doc = Text.of(Array.from({ length: 20 }, (_, i) => `l${i + 1}`));
    const nested = [1, 2, 3, 4, 5, 6, 7].map((n) => ({ from: doc.line(n).from, to: doc.line(20 - n).to }));
    expect(stickyLines(doc, [spans(nested), spans([nested[0]])], 10)).toEqual([3, 4, 5, 6, 7]);
    expect(stickyLines(doc, [spans(nested)], 1)).toEqual([]);
  });
});

describe("the structure's ranges over an edit", () => {
  // "0123456789" with ranges 2..5 and 5..8; each edit and the ranges after it.
  const cases: [string, { from: number; to?: number; insert?: string }, [number, number][]][] = [
    [
      "typed inside one",
      { from: 3, insert: "ab" },
      [
        [2, 7],
        [7, 10],
      ],
    ],
    [
      "typed at a start and an end, taken in",
      { from: 5, insert: "x" },
      [
        [2, 6],
        [5, 9],
      ],
    ],
    [
      "typed before both",
      { from: 0, insert: "xyz" },
      [
        [5, 8],
        [8, 11],
      ],
    ],
    ["one removed whole", { from: 1, to: 6 }, [[1, 3]]],
    [
      "the text of both replaced, which they then hold",
      { from: 2, to: 8, insert: "q" },
      [
        [2, 3],
        [2, 3],
      ],
    ],
  ];
  it.each(cases)("%s", (_name, change, expected) => {
    const state = EditorState.create({ doc: "0123456789" });
    const changes = state.update({ changes: change }).changes;
    const out: [number, number][] = [];
    for (
      let c = spans([
        { from: 2, to: 5 },
        { from: 5, to: 8 },
      ])
        .map(changes)
        .ranges()
        .iter();
      c.value;
      c.next()
    )
      out.push([c.from, c.to]);
    expect(out).toEqual(expected);
  });
});

describe("the structure's ranges over a run of edits, read as they are moved", () => {
  // Mostly typing, as the ranges are held through it, with deletions and replacements between.
  it("find at every place what the range set moved at each edit finds", () => {
    let seed = 99;
    const random = (n: number) => (seed = (seed * 48271) % 2147483647) % n;
    for (let round = 0; round < 20; round++) {
      let state = EditorState.create({
        doc: Array.from({ length: 30 }, (_, i) => `line ${i} ${"y".repeat(i % 4)}`).join("\n"),
      });
      const len = state.doc.length;
      const ranges = Array.from({ length: 3 + random(30) }, () => {
        const a = random(len + 1);
        const b = random(len + 1);
        return { from: Math.min(a, b), to: Math.max(a, b) };
      });
      let held = Spans.from(ranges);
      let set = held.ranges();
      for (let step = 0; step < 60; step++) {
        const at = random(state.doc.length + 1);
        const kind = random(10);
        const change =
          kind < 7
            ? { from: at, insert: ["k", "ab", "\n", "x y"][random(4)] }
            : { from: at, to: Math.min(state.doc.length, at + 1 + random(4)), insert: kind === 9 ? "q" : "" };
        const tr = state.update({ changes: change });
        state = tr.state;
        held = held.map(tr.changes);
        set = moved(set, tr.changes);
        const listed = (s: { iter(): { value: Span | null; from: number; to: number; next(): void } }) => {
          const out: string[] = [];
          for (const c = s.iter(); c.value; c.next()) out.push(`${c.from}-${c.to}`);
          return out;
        };
        expect(listed(held.ranges()), `round ${round}, step ${step}`).toEqual(listed(set));
        const found: string[] = [];
        const wanted: string[] = [];
        for (let pos = 0; pos <= state.doc.length; pos++) {
          held.at(pos, (from, to) => void found.push(`${pos}: ${from}-${to}`));
          set.between(pos, pos, (from, to) => void wanted.push(`${pos}: ${from}-${to}`));
          // The fold at a line's end: the longest range starting there.
          found.push(`${pos} starts ${held.endOfStartAt(pos)}`);
          let end = -1;
          set.between(pos, pos, (from, to) => {
            if (from !== pos || to <= pos) return;
            end = to;
            return false;
          });
          wanted.push(`${pos} starts ${end}`);
        }
        expect(found, `round ${round}, step ${step}`).toEqual(wanted);
      }
    }
  });

  it("stop where the reader says so", () => {
    const held = Spans.from([
      { from: 0, to: 10 },
      { from: 2, to: 8 },
      { from: 4, to: 6 },
    ]).map(EditorState.create({ doc: "0123456789" }).update({ changes: { from: 5, insert: "ab" } }).changes);
    const found: number[] = [];
    held.at(5, (from) => {
      found.push(from);
      return from < 2 ? undefined : false;
    });
    expect(found).toEqual([0, 2]);
  });
});

describe("what a file folds when it opens", () => {
  const ALL: FoldAtOpen = { fileHeader: true, imports: true, docComments: true };
  // The folded ranges as the 1-based first and last lines they cover.
  const linesOf = (src: string, folds: { startLine: number; endLine: number; kind?: "comment" }[], which = ALL) => {
    const doc = Text.of(src.split("\n"));
    return foldsAtOpen(doc, folds, which).map((r) => [doc.lineAt(r.from).number, doc.lineAt(r.to).number]);
  };
  const TS = [
    "/*",
    " * Header",
    " */",
    "",
    "import { a,",
    '  b } from "./ab";',
    "",
    'import c from "./c";',
    "",
    "/**",
    " * Doc",
    " */",
    "export function f() {}",
  ].join("\n");
  const TS_FOLDS = [
    { startLine: 0, endLine: 2, kind: "comment" as const },
    { startLine: 4, endLine: 5 },
    { startLine: 9, endLine: 11, kind: "comment" as const },
  ];

  it.each([
    [
      "everything",
      ALL,
      [
        [1, 3],
        [5, 8],
        [10, 12],
      ],
    ],
    ["the header only", { fileHeader: true, imports: false, docComments: false }, [[1, 3]]],
    ["the imports only", { fileHeader: false, imports: true, docComments: false }, [[5, 8]]],
    ["the doc comments only", { fileHeader: false, imports: false, docComments: true }, [[10, 12]]],
    ["nothing", { fileHeader: false, imports: false, docComments: false }, []],
  ])("in TypeScript: %s", (_what, which, want) => expect(linesOf(TS, TS_FOLDS, which)).toEqual(want));

  it.each([
    [
      "a header of line comments and C includes",
      "// one\n// two\n#include <a>\n#include <b>\nint x;",
      [],
      [
        [1, 2],
        [3, 4],
      ],
    ],
    ["a hashbang before the header", "#!/bin/sh\n# one\n# two\necho", [], [[2, 3]]],
    ["Go's import list", 'package m\n\nimport (\n\t"fmt"\n\t"os"\n)\n\nfunc f() {}', [], [[3, 6]]],
    [
      "Rust uses and a /// doc",
      "use a;\nuse b;\n\n/// one\n/// two\nfn f() {}",
      [],
      [
        [1, 2],
        [4, 5],
      ],
    ],
    ["a single import, a one-line header", "// one\nimport a\nx = 1", [], []],
    [
      "a plain comment is no doc comment",
      "x\n/*\n  plain\n*/\ny",
      [{ startLine: 1, endLine: 3, kind: "comment" as const }],
      [],
    ],
    ["the #define lines are no comment", "#define A 1\n#define B 2\nint x;", [], []],
  ])("%s", (_what, src, folds, want) => expect(linesOf(src, folds)).toEqual(want));
});
