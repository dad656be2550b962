import { describe, expect, it } from "vitest";
import { Text } from "@codemirror/state";
import { candidates, prefixBefore } from "./expandWord";
import { WordChunks } from "./wordChunks";

// A fixed sequence of numbers, so that a failure reads the same each run.
function numbers(seed: number) {
  let s = seed;
  return (n: number) => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return s % n;
  };
}

const VOCABULARY = ["count", "counter", "council", "coupon", "cou", "courage", "alpha", "al", "albert", "élan", "été"];

function lines(n: number, pick: (n: number) => number): string[] {
  const out: string[] = [];
  for (let i = 0; i < n; i++) {
    const words: string[] = [];
    for (let k = pick(4); k >= 0; k--)
      words.push(VOCABULARY[pick(VOCABULARY.length)] + (pick(3) === 0 ? pick(50) : ""));
    out.push(words.join(pick(2) ? " " : "."));
  }
  return out;
}

// The same question asked of the whole text read at once.
function wholeRead(doc: Text, pos: number) {
  const text = doc.toString();
  const from = prefixBefore(text, pos);
  return { from, words: candidates(text, from, pos, false) };
}

function asked(chunks: WordChunks, doc: Text, pos: number, limit = Infinity) {
  const from = prefixBefore(doc.toString(), pos);
  return chunks.nearest(doc, from, pos, doc.sliceString(from, pos), limit);
}

// The offsets where the text's leaves meet.
function leafEdges(doc: Text): number[] {
  const edges: number[] = [];
  let at = 0;
  const walk = (node: Text) => {
    if (!node.children) {
      at += node.length + 1;
      edges.push(at - 1);
      return;
    }
    for (const child of node.children) walk(child);
  };
  walk(doc);
  return edges.slice(0, -1);
}

describe("the document's words read a piece at a time", () => {
  it("finds what a reading of the whole text finds, in its order, wherever the caret is", () => {
    const pick = numbers(7);
    const doc = Text.of(lines(3000, pick));
    expect(doc.children?.some((c) => c.children)).toBe(true);
    const chunks = new WordChunks();
    for (let k = 0; k < 200; k++) {
      const line = doc.line(1 + pick(doc.lines));
      const pos = line.from + pick(line.length + 1);
      const found = asked(chunks, doc, pos);
      expect(found.words).toEqual(wholeRead(doc, pos).words);
      expect(found.complete).toBe(true);
    }
  });

  it("lists the nearest ones first when cut, and says it was cut", () => {
    const pick = numbers(11);
    const doc = Text.of(lines(2000, pick));
    const chunks = new WordChunks();
    for (let k = 0; k < 50; k++) {
      const pos = doc.line(1 + pick(doc.lines)).to;
      const whole = wholeRead(doc, pos).words;
      const found = asked(chunks, doc, pos, 3);
      expect(found.words).toEqual(whole.slice(0, 3));
      expect(found.complete).toBe(whole.length < 3);
    }
  });

  it("reads again the pieces an edit changed and keeps the others", () => {
    const pick = numbers(3);
    let doc = Text.of(lines(2500, pick));
    const chunks = new WordChunks();
    for (let k = 0; k < 150; k++) {
      const at = pick(doc.length + 1);
      const to = Math.min(doc.length, at + pick(40));
      const insert = pick(3) === 0 ? "" : lines(1 + pick(40), pick).join("\n");
      doc = doc.replace(at, pick(2) ? at : to, Text.of(insert.split("\n")));
      // Typed at the end of a word then asked there, as a key does, and somewhere else.
      const end = at + insert.length;
      for (const pos of [end, pick(doc.length + 1)])
        expect(asked(chunks, doc, pos).words).toEqual(wholeRead(doc, pos).words);
    }
  });

  it("finds a word changed in a piece away from the caret, and forgets one taken out", () => {
    let doc = Text.of([...lines(2000, numbers(5)), "zeta z"]);
    const chunks = new WordChunks();
    const end = doc.length;
    expect(asked(chunks, doc, end).words).toEqual(["zeta"]);
    doc = doc.replace(10, 10, Text.of(["zygote "]));
    expect(asked(chunks, doc, doc.length).words).toEqual(["zeta", "zygote"]);
    const at = doc.toString().indexOf("zeta");
    doc = doc.replace(at, at + 4, Text.of(["omega"]));
    expect(asked(chunks, doc, doc.length).words).toEqual(["zygote"]);
  });

  it("takes the words on both sides of where two pieces meet", () => {
    const text = lines(2000, numbers(9));
    // Leaves are cut by lines, so the same count of lines meets at the same places.
    const edge = Text.of(text).lineAt(leafEdges(Text.of(text))[20]).number;
    text[edge - 1] += " qfirst";
    text[edge] = "qsecond " + text[edge];
    text.push("q");
    const doc = Text.of(text);
    expect(doc.lineAt(leafEdges(doc)[20]).number).toBe(edge);
    expect(asked(new WordChunks(), doc, doc.length).words).toEqual(["qsecond", "qfirst"]);
    const atEdge = doc.line(edge).to;
    const chunks = new WordChunks();
    for (const pos of [atEdge, atEdge + 1, atEdge - 3, atEdge + 5])
      expect(asked(chunks, doc, pos).words).toEqual(wholeRead(doc, pos).words);
  });

  it("leaves out the caret's own word unless it stands elsewhere too", () => {
    const doc = Text.of([...lines(1500, numbers(2)), "xylophone", "xyl|ophone".replace("|", "")]);
    const inWord = doc.length - "ophone".length;
    expect(asked(new WordChunks(), doc, inWord).words).toEqual(["xylophone"]);
    const once = doc.replace(doc.line(1501).from, doc.line(1501).to, Text.of(["other"]));
    expect(asked(new WordChunks(), once, once.length - "ophone".length).words).toEqual([]);
    // The caret after the whole word: a word not longer than the prefix is no candidate.
    expect(asked(new WordChunks(), doc, doc.length).words).toEqual([]);
  });

  it("offers every word without a prefix, nearest first", () => {
    const doc = Text.of(["beta alpha", "gamma ", "delta"]);
    const pos = doc.line(2).to;
    expect(asked(new WordChunks(), doc, pos).words).toEqual(["gamma", "alpha", "beta", "delta"]);
  });
});
