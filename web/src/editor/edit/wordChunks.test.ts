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

describe("the document's words kept in chunks of lines", () => {
  // The line (from 0) where each chunk after the first starts.
  const chunkStarts = (chunks: WordChunks) => {
    const starts: number[] = [];
    let at = 0;
    for (const n of chunks.chunkLines().slice(0, -1)) starts.push((at += n));
    return starts;
  };

  it("takes the words on both sides of where two chunks meet, and those of a line cut at the edge", () => {
    const text = lines(3000, numbers(13));
    const chunks = new WordChunks();
    asked(chunks, Text.of(text), 0);
    const edge = chunkStarts(chunks)[40];
    text[edge - 1] += " qfirst";
    text[edge] = "qsecond " + text[edge];
    text.push("q");
    let doc = Text.of(text);
    expect(asked(chunks, doc, doc.length).words).toEqual(["qsecond", "qfirst"]);
    // A line break typed inside a word at the edge: its halves are two words.
    const at = doc.line(edge + 1).from + 3;
    doc = doc.replace(at, at, Text.of(["", ""]));
    expect(asked(chunks, doc, doc.length).words).toEqual(wholeRead(doc, doc.length).words);
    expect(asked(chunks, doc, doc.length).words).toContain("qse");
    for (const pos of [doc.line(edge).to, doc.line(edge + 1).from, doc.line(edge + 1).to, at + 2])
      expect(asked(chunks, doc, pos).words).toEqual(wholeRead(doc, pos).words);
  });

  it("follows a word typed key by key, lines broken and joined, and a chunk grown past its size", () => {
    const pick = numbers(17);
    let doc = Text.of(lines(1200, pick));
    const chunks = new WordChunks();
    let pos = doc.line(600).to;
    for (const key of "counterpart\n\nalbertine\n" + "\n".repeat(80) + "cou") {
      doc = doc.replace(pos, pos, Text.of(key.split("\n")));
      pos += key.length;
      expect(asked(chunks, doc, pos).words).toEqual(wholeRead(doc, pos).words);
    }
    expect(Math.max(...chunks.chunkLines())).toBeLessThanOrEqual(64);
    // Lines joined again one by one, back to one chunk's size and below.
    for (let k = 0; k < 70; k++) {
      doc = doc.replace(pos - 4, pos - 3, Text.of([""]));
      pos--;
      expect(asked(chunks, doc, pos).words).toEqual(wholeRead(doc, pos).words);
    }
  });

  it("answers a text shorter than a chunk, and one whose lines are all taken out", () => {
    const chunks = new WordChunks();
    let doc = Text.of(["beta alpha", "al"]);
    expect(asked(chunks, doc, doc.length).words).toEqual(["alpha"]);
    doc = doc.replace(0, 0, Text.of(["albatross", ""]));
    expect(asked(chunks, doc, doc.length).words).toEqual(["alpha", "albatross"]);
    doc = doc.replace(0, doc.length, Text.of(["a"]));
    expect(asked(chunks, doc, doc.length).words).toEqual([]);
    expect(chunks.chunkLines()).toEqual([1]);
    doc = doc.replace(0, 1, Text.of(lines(100, numbers(1))));
    for (const pos of [0, doc.length, doc.line(50).to])
      expect(asked(chunks, doc, pos).words).toEqual(wholeRead(doc, pos).words);
  });

  // Words that start with "far" only at the text's start, the caret at its end: found through the
  // chunks each stands in, not a walk over every chunk between.
  const far = (n: number, tail: string[] = []) =>
    Text.of([...Array.from({ length: n }, (_, i) => `far${i} x far${i}`), ...lines(3000, numbers(23)), ...tail, "far"]);

  it("cuts at the nearest 200 where more start with the word, and says it cut only then", () => {
    for (const [n, limit] of [
      [300, 200],
      [200, 200],
      [199, 200],
      [30, 200],
      [300, 3],
    ]) {
      const doc = far(n);
      const found = asked(new WordChunks(), doc, doc.length, limit);
      const whole = wholeRead(doc, doc.length).words;
      expect(found.words).toEqual(whole.slice(0, limit));
      expect(found.complete).toBe(whole.length < limit);
    }
  });

  it("brings a far word nearer when it is written again near the caret, or lines are put in before it", () => {
    let doc = far(300);
    const chunks = new WordChunks();
    const ask = () => {
      const whole = wholeRead(doc, doc.length).words;
      expect(asked(chunks, doc, doc.length, 200).words).toEqual(whole.slice(0, 200));
      return whole;
    };
    ask();
    // In a chunk some way before the caret's, one line changed.
    const line = doc.line(doc.lines - 400);
    doc = doc.replace(line.to, line.to, Text.of([" far77 far17"]));
    expect(ask().slice(0, 2)).toEqual(["far17", "far77"]);
    // Lines put in at the start: every chunk after them counted again.
    doc = doc.replace(0, 0, Text.of([...lines(300, numbers(43)), ""]));
    ask();
    const near = doc.line(doc.lines - 300);
    doc = doc.replace(near.to, near.to, Text.of([" far42"]));
    expect(ask()[0]).toBe("far42");
  });

  it("finds the nearest after the caret the same way, and one written again nearer", () => {
    // Sorted as they stand, so that the blocks of words far after the caret hold none nearer.
    const aft = Array.from({ length: 300 }, (_, i) => `aft${String(i).padStart(3, "0")} x`);
    let doc = Text.of(["aft", ...lines(3000, numbers(47)), ...aft]);
    const chunks = new WordChunks();
    const ask = () => {
      const whole = wholeRead(doc, 3).words;
      expect(asked(chunks, doc, 3, 200).words).toEqual(whole.slice(0, 200));
      return whole;
    };
    expect(ask()[0]).toBe("aft000");
    const line = doc.line(400);
    doc = doc.replace(line.to, line.to, Text.of([" aft250 aft277"]));
    expect(ask().slice(0, 2)).toEqual(["aft250", "aft277"]);
    doc = doc.replace(line.to, line.to + " aft250".length, Text.of([""]));
    expect(ask().slice(0, 2)).toEqual(["aft277", "aft000"]);
  });

  it("counts again only the word an edit changed in the chunk read last, against a whole read", () => {
    const pick = numbers(59);
    let doc = Text.of(lines(1500, pick));
    const chunks = new WordChunks();
    for (let k = 0; k < 300; k++) {
      // Asked in a line, then one of its chunk's words written over with another of the text's
      // (most stand several times in a chunk) or typed on, the words as many.
      const line = doc.line(1 + pick(doc.lines));
      asked(chunks, doc, line.to);
      const near = doc.line(Math.max(1, Math.min(doc.lines, line.number + pick(9) - 4)));
      const words = [...near.text.matchAll(/[\p{L}\p{N}_$]+/gu)];
      if (!words.length) continue;
      const m = words[pick(words.length)];
      const from = near.from + (m.index ?? 0);
      const put = pick(2) ? m[0] + "xyz"[pick(3)] : VOCABULARY[pick(VOCABULARY.length)];
      doc = doc.replace(from, from + m[0].length, Text.of([put]));
      // Asked elsewhere, where the order of the chunk's words is read from their places, then at
      // the edit.
      const pos = doc.line(1 + pick(doc.lines)).to;
      const whole = wholeRead(doc, pos).words;
      expect(asked(chunks, doc, pos, 3).words, `edit ${k}`).toEqual(whole.slice(0, 3));
      expect(asked(chunks, doc, pos).words, `edit ${k}`).toEqual(whole);
      expect(asked(chunks, doc, from + put.length).words).toEqual(wholeRead(doc, from + put.length).words);
      // And the word's start typed at the text's start or end: the edited chunk's words are found
      // and ordered by their places there.
      const end = pick(2) ? doc.line(1).to : doc.length;
      const typed = doc.replace(end, end, Text.of([` ${put.slice(0, 2)}`]));
      expect(asked(chunks, typed, end + 3).words, `edit ${k}`).toEqual(wholeRead(typed, end + 3).words);
    }
  });

  it("moves a word's first place in the chunk read last where a key writes it over a word before it", () => {
    // Words enough that all stand among the sorted ones, each with its bounds.
    const many = Array.from({ length: 400 }, (_, i) => `w${i}`);
    let doc = Text.of(["zz", ...many, "q zzb zzc", "zzb"]);
    const chunks = new WordChunks();
    expect(asked(chunks, doc, 2).words).toEqual(["zzb", "zzc"]);
    const line = doc.line(doc.lines - 1);
    asked(chunks, doc, line.to);
    doc = doc.replace(line.from, line.from + 1, Text.of(["zzc"]));
    expect(asked(chunks, doc, 2).words).toEqual(["zzc", "zzb"]);
    expect(asked(chunks, doc, 2, 1).words).toEqual(["zzc"]);
  });

  it("orders the words after the caret anew when an edit moves one's first place but keeps its last", () => {
    let doc = Text.of(["zz", ...lines(2000, numbers(53)), "q zzb zza", "zza"]);
    const chunks = new WordChunks();
    expect(asked(chunks, doc, 2).words).toEqual(["zzb", "zza"]);
    // A word written over another before it: the count of words in the chunk stays.
    const line = doc.line(doc.lines - 1);
    doc = doc.replace(line.from, line.from + 1, Text.of(["zza"]));
    expect(asked(chunks, doc, 2).words).toEqual(["zza", "zzb"]);
    expect(asked(chunks, doc, 2).words).toEqual(wholeRead(doc, 2).words);
  });

  it("orders words far away on both sides of the caret, nearest first", () => {
    const doc = far(
      150,
      Array.from({ length: 120 }, (_, i) => `fare${i}`),
    );
    const chunks = new WordChunks();
    // The caret in the middle, among neither's words.
    const mid = doc.line(1600).to;
    const midDoc = doc.replace(mid, mid, Text.of([" far"]));
    for (const [d, pos] of [
      [midDoc, mid + 4],
      [doc, doc.length],
      [doc, doc.line(150).to],
    ] as const) {
      expect(asked(chunks, d, pos).words).toEqual(wholeRead(d, pos).words);
      expect(asked(chunks, d, pos, 200).words).toEqual(wholeRead(d, pos).words.slice(0, 200));
    }
  });

  it("keeps count of words that come and go in their hundreds", () => {
    let doc = Text.of(lines(2000, numbers(29)));
    const chunks = new WordChunks();
    const pick = numbers(31);
    for (let k = 0; k < 60; k++) {
      // Many new words in a chunk's lines, then the same taken out or others written over them.
      const at = doc.line(1 + pick(doc.lines)).from;
      const added = Array.from({ length: 20 }, (_, i) => `zq${k}_${i} zq${pick(5)}`).join(" ");
      doc = doc.replace(at, at, Text.of([added]));
      if (k % 3 === 0) doc = doc.replace(at, at + added.length, Text.of([""]));
      const end = doc.length;
      const typed = doc.replace(end, end, Text.of([" zq"]));
      expect(asked(chunks, typed, typed.length).words).toEqual(wholeRead(typed, typed.length).words);
      expect(asked(chunks, typed, typed.length, 200).words).toEqual(wholeRead(typed, typed.length).words.slice(0, 200));
    }
  });

  it("counts a word gone and written again, before and after the sorted words are made anew", () => {
    // `solo` the farthest of the words that start with `so`, standing once: a count one short
    // leaves it out.
    const base = [...lines(3000, numbers(43)), "solo", ...lines(50, numbers(47)), "sob sofa so"];
    let doc = Text.of(base);
    const chunks = new WordChunks();
    const ask = () => {
      expect(asked(chunks, doc, doc.length).words).toEqual(wholeRead(doc, doc.length).words);
      expect(asked(chunks, doc, doc.length, 2).words).toEqual(wholeRead(doc, doc.length).words.slice(0, 2));
    };
    ask();
    const solo = doc.line(3001);
    for (const word of ["", "solo", "", "xy", "solo"]) {
      doc = doc.replace(solo.from, doc.line(3001).to, Text.of([word]));
      ask();
    }
    // Enough other words come and go for the sorted words to be made again, `solo` gone meanwhile.
    doc = doc.replace(solo.from, doc.line(3001).to, Text.of([""]));
    ask();
    for (let k = 0; k < 40; k++) {
      const at = doc.line(1 + 37 * k).from;
      doc = doc.replace(at, at, Text.of([Array.from({ length: 10 }, (_, i) => `so${k}x${i}`).join(" ")]));
    }
    ask();
    doc = doc.replace(solo.from, doc.line(3001).to, Text.of(["solo"]));
    ask();
  });

  it("finds the nearest among thousands that start with the word, their blocks many or few", () => {
    // Words in an order of their own through the text, so that the nearest stand in blocks spread
    // over the sorted words.
    const pick = numbers(67);
    const text = Array.from({ length: 1500 }, () => Array.from({ length: 3 }, () => `k${pick(3000)}`).join(" "));
    const doc = Text.of([...text, ...lines(400, numbers(71)), "k"]);
    const chunks = new WordChunks();
    for (const [prefix, limit] of [
      ["k", 200],
      ["k", 3],
      ["k1", 200],
      ["k12", 200],
    ] as const) {
      const at = doc.length - 1;
      const typed = doc.replace(at, doc.length, Text.of([prefix]));
      const whole = wholeRead(typed, typed.length).words;
      expect(asked(chunks, typed, typed.length, limit).words, `${prefix} ${limit}`).toEqual(whole.slice(0, limit));
      const mid = typed.line(700).to;
      expect(asked(chunks, typed, mid, limit).words).toEqual(wholeRead(typed, mid).words.slice(0, limit));
    }
  });

  it("does not count the prefix as a word where it was written and taken out", () => {
    let doc = Text.of([...lines(300, numbers(59)), "solo", ...lines(100, numbers(61)), "sob sofa"]);
    const chunks = new WordChunks();
    const end = doc.length;
    for (const [text, pos] of [
      [" so", 3],
      [" soq", 3],
    ] as const) {
      doc = doc.replace(end, doc.length, Text.of([text]));
      expect(asked(chunks, doc, end + pos).words).toEqual(wholeRead(doc, end + pos).words);
    }
  });

  it("keeps the count of words typed key by key, each prefix a word a moment, over many words", () => {
    let doc = Text.of([...lines(2000, numbers(53)), ""]);
    const chunks = new WordChunks();
    let pos = doc.length;
    for (let k = 0; k < 700; k++) {
      // A word typed a key at a time, then taken out: every prefix of it stands in the text once.
      const word = `cw${k.toString(36)}q`;
      for (const ch of word) {
        doc = doc.replace(pos, pos, Text.of([ch]));
        pos++;
        if (k % 50 === 0 || k > 690) {
          const whole = wholeRead(doc, pos).words;
          expect(asked(chunks, doc, pos, 200).words).toEqual(whole.slice(0, 200));
        } else asked(chunks, doc, pos, 200);
      }
      if (k % 7) {
        doc = doc.replace(pos - word.length, pos, Text.of([""]));
        pos -= word.length;
      } else {
        doc = doc.replace(pos, pos, Text.of([" "]));
        pos++;
      }
    }
    const typed = doc.replace(pos, pos, Text.of(["c"]));
    expect(asked(chunks, typed, pos + 1).words).toEqual(wholeRead(typed, pos + 1).words);
  });

  it("reads a text that shares nothing with the last one whole again", () => {
    const chunks = new WordChunks();
    const one = Text.of(lines(500, numbers(37)));
    const other = Text.of(lines(700, numbers(41)));
    for (const doc of [one, other, one]) {
      const pos = doc.line(250).to;
      expect(asked(chunks, doc, pos).words).toEqual(wholeRead(doc, pos).words);
    }
  });
});

describe("a long first text's words read a piece at a time", () => {
  it("answers once read as a whole reading does, the edits made meanwhile read at the next ask", () => {
    const pick = numbers(43);
    const first = Text.of(lines(3000, pick));
    const chunks = new WordChunks();
    // A few steps a slice, as idle slices give them.
    let slices = 0;
    for (;;) {
      let steps = 2;
      slices++;
      if (chunks.warm(first, () => steps-- > 0)) break;
      expect(chunks.ready()).toBe(false);
    }
    expect(slices).toBeGreaterThan(1);
    expect(chunks.ready()).toBe(true);
    // Keys typed while it was read: the ask reads only what they changed.
    let doc = first;
    for (let k = 0; k < 20; k++) {
      const at = pick(doc.length + 1);
      doc = doc.replace(at, at, Text.of([lines(1, pick)[0]]));
    }
    for (let k = 0; k < 60; k++) {
      const pos = doc.line(1 + pick(doc.lines)).to;
      expect(asked(chunks, doc, pos).words).toEqual(wholeRead(doc, pos).words);
    }
  });

  it("lets a part read go when it is asked before the rest is read, or warmed on another text", () => {
    const pick = numbers(47);
    const one = Text.of(lines(2000, pick));
    const other = Text.of(lines(2500, pick));
    const chunks = new WordChunks();
    let steps = 1;
    expect(chunks.warm(one, () => steps-- > 0)).toBe(false);
    steps = 1;
    expect(chunks.warm(other, () => steps-- > 0)).toBe(false);
    const pos = one.line(1500).to;
    expect(asked(chunks, one, pos).words).toEqual(wholeRead(one, pos).words);
    expect(chunks.warm(other, () => true)).toBe(true);
    const later = other.line(100).to;
    expect(asked(chunks, other, later).words).toEqual(wholeRead(other, later).words);
  });
});

describe("a word typed on, answered from the last key's list", () => {
  // Types `keys` one by one at `pos`, asking after each as completion does, and compares every
  // answer with a whole read.
  function typeOn(chunks: WordChunks, doc: Text, pos: number, keys: string, limit: number) {
    for (let k = 0; k < keys.length; k++) {
      doc = doc.replace(pos, pos, Text.of([keys[k]]));
      pos += 1;
      const whole = wholeRead(doc, pos).words;
      const found = asked(chunks, doc, pos, limit);
      expect(found.words, `${keys.slice(0, k + 1)} at ${pos}`).toEqual(whole.slice(0, limit));
      expect(found.complete).toBe(whole.length < limit);
    }
    return { doc, pos };
  }

  const far = (n: number) =>
    Text.of([...Array.from({ length: n }, (_, i) => `far${i} x far${i}`), ...lines(3000, numbers(23)), "f"]);

  it("narrows a cut list key by key and goes on past where it was cut", () => {
    for (const limit of [200, 3, Infinity]) {
      const doc = far(1200);
      typeOn(new WordChunks(), doc, doc.length, "ar1199", limit);
      typeOn(new WordChunks(), doc, doc.length, "ar10", limit);
    }
  });

  it("narrows where the caret stands between the words, inside a word and where the list was cut in its chunk", () => {
    const doc = far(400);
    const mid = doc.line(1800).to;
    const inMid = doc.replace(mid, mid, Text.of([" f"]));
    typeOn(new WordChunks(), inMid, mid + 2, "ar3", 200);
    // Inside a word: the rest of it after the caret is its own.
    const inWord = doc.replace(mid, mid, Text.of([" fxyz"]));
    typeOn(new WordChunks(), inWord, mid + 2, "ar1", 200);
    // More candidates in the caret's own line, before and after it, than are listed.
    const many = Array.from({ length: 300 }, (_, i) => `near${i}`).join(" ");
    const crowded = Text.of([
      ...lines(200, numbers(3)),
      `${many} n ${many.split(" ").reverse().join(" ")}`,
      ...lines(200, numbers(5)),
    ]);
    const at = crowded.line(201).from + many.length + 2;
    for (const limit of [200, 450, 3]) typeOn(new WordChunks(), crowded, at, "ear2", limit);
  });

  it("reads again where the text changed elsewhere between two keys", () => {
    const doc = far(400);
    const chunks = new WordChunks();
    // A word that starts with what is typed written a few lines up, then far away, then on the
    // caret's own line before the word.
    const writes = [
      (d: Text) => d.replace(d.line(d.lines - 3).to, d.line(d.lines - 3).to, Text.of([" far12q"])),
      (d: Text) => d.replace(0, 0, Text.of(["far123z "])),
      (d: Text) => d.replace(d.line(d.lines).from, d.line(d.lines).from, Text.of(["far1234w "])),
    ];
    let state = { doc, pos: doc.length };
    state = typeOn(chunks, state.doc, state.pos, "ar1", 200);
    for (const [k, write] of writes.entries()) {
      // Each written before the caret.
      const written = write(state.doc);
      state = typeOn(chunks, written, state.pos + written.length - state.doc.length, String(k + 2), 200);
    }
    expect(asked(chunks, state.doc, state.pos, 200).words[0]).toBe("far1234w");
  });

  it("reads again where a word of the same length was written over another, the caret left where it was", () => {
    // On a line just before the caret's, and on the caret's own line before the word.
    const doc = Text.of([...far(400).toJSON().slice(0, -1), "qqqqqq", "", "rrrrrr f"]);
    for (const [line, word] of [
      [doc.lines - 2, "far12z"],
      [doc.lines, "far12y"],
    ] as const) {
      const chunks = new WordChunks();
      const { doc: typed, pos } = typeOn(chunks, doc, doc.length, "ar1", 200);
      const from = typed.line(line).from;
      const written = typed.replace(from, from + word.length, Text.of([word]));
      const found = typeOn(chunks, written, pos, "2", 200);
      expect(asked(chunks, found.doc, found.pos, 200).words[0]).toBe(word);
    }
  });

  it("goes on past the list's cut in the chunk it was cut in, on either side of the caret", () => {
    // Every line a word of its own that starts with "w", more than half of them with "w1".
    const words = Array.from({ length: 4000 }, (_, i) => `w${i % 20}_${i}`);
    // And each prefix typed standing as a word of its own, near the caret and far from it.
    for (const at of [3950, 50]) words.splice(at, 0, "w w1 w12 w12_");
    for (const doc of [Text.of([...words, ""]), Text.of(["", ...words])]) {
      const pos = doc.line(1).length ? doc.length : 0;
      for (const limit of [200, 37]) typeOn(new WordChunks(), doc, pos, "w12_", limit);
    }
  });

  it("answers again after a key taken back or a word finished", () => {
    let doc = far(300);
    const chunks = new WordChunks();
    let { doc: typed, pos } = typeOn(chunks, doc, doc.length, "ar2", 200);
    typed = typed.replace(pos - 1, pos, Text.of([""]));
    pos--;
    expect(asked(chunks, typed, pos, 200).words).toEqual(wholeRead(typed, pos).words.slice(0, 200));
    ({ doc, pos } = typeOn(chunks, typed, pos, "5", 200));
    doc = doc.replace(pos, pos, Text.of([" "]));
    typeOn(chunks, doc, pos + 1, "far29", 200);
  });
});
