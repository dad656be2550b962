// The document's words read a chunk of lines at a time and kept across keys. A chunk holds about
// CHUNK lines wherever it stands, so reading one costs the same in a file of any size; a new text is
// set beside the last one by the nodes the two share, and only the chunks its changed lines fall in
// are read again. Beside the chunks, every word knows the chunks it stands in and the words are kept
// sorted, so that a key knows how many words start with what it typed without reading them. The
// nearest words are taken chunk by chunk outward from the caret while candidates come close; those
// that stand far away are then found word by word through the chunks they stand in. A word typed on
// is answered from the last key's list, narrowed to the longer prefix, and the search goes on from
// where that list was cut.
import { Text, type Line } from "@codemirror/state";
import { leafLines } from "../typedOn";

const WORDS = /[\p{L}\p{N}_$]+/gu;

// A chunk's lines: read in pieces of CHUNK, a chunk grown past twice that cut again, one shrunk
// below a quarter read with the next.
const CHUNK = 32;
// The lines a step of `warm` reads: a millisecond or two of words.
const WARM_STEP = CHUNK * 16;

// A word of the text and the places it stands in, by their chunks' order; `taken` the last ask
// that listed it.
interface Entry {
  word: string;
  places: Place[];
  taken: number;
  // Where it stands among the sorted words while their bounds hold, else -1.
  at: number;
  // Whether it is among the sorted words (with no places: among the gone too).
  amongSorted: boolean;
}

// Where a word stands in its chunk, counted in words from the chunk's start; `read` the last
// reading of the chunk that counted it, `moved` and `wasLast` what that reading changed.
interface Place {
  entry: Entry;
  chunk: Chunk;
  first: number;
  last: number;
  count: number;
  read: number;
  moved: boolean;
  wasLast: number;
}

interface Chunk {
  index: number;
  start: number; // its first line, from 0
  lines: number;
  words: Map<string, Place>;
  // Its places sorted by word and their words, made when first asked.
  sorted: { places: Place[]; words: Keyed } | null;
}

// A line's words in order, and where each starts in it.
interface LineWords {
  length: number;
  words: string[];
  at: number[];
  // Each word's entry once the chunk's places were made from it: the next key finds them there
  // rather than among all the text's words.
  entries: (Entry | undefined)[];
}

// The chunk read last line by line, in `doc`: the next key reads again only the lines it changed.
interface Read {
  chunk: Chunk;
  doc: Text;
  lines: LineWords[];
}

// The candidates found, and whether they are all the text holds (false once `limit` cut them).
interface Nearest {
  words: string[];
  complete: boolean;
}

// An ask as it was answered: its list, whether that list is all the text holds, and where it was cut
// (the step: 0 the caret's chunk before the word, 1 the chunks before, 2 the caret's chunk after the
// word, 3 the chunks after; and the chunk the last word listed stands in).
interface Asked {
  doc: Text;
  from: number;
  pos: number;
  // The caret's line in `doc`.
  line: Line;
  prefix: string;
  limit: number;
  caret: Chunk;
  entries: Entry[];
  words: string[];
  complete: boolean;
  cut: { step: number; chunk: Chunk | null };
  // Each word's place among the sorted words (-1 where not known), and where its prefix's stood.
  refs: number[];
  ranges: Ranges;
}

// Where the words that start with a prefix stand among the sorted words (while `sorted` is the
// list) and among those come since.
interface Ranges {
  sorted: Entry[];
  inSorted: [number, number];
  inAdded: [number, number];
}

// The range of `sorted` (by `word`) whose words start with `prefix`.
function withPrefix<T>(
  sorted: readonly T[],
  word: (t: T) => string,
  prefix: string,
  start = 0,
  end = sorted.length,
): [number, number] {
  let lo = start;
  let hi = end;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (word(sorted[mid]) < prefix) lo = mid + 1;
    else hi = mid;
  }
  const from = lo;
  hi = end;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (word(sorted[mid]).startsWith(prefix)) lo = mid + 1;
    else hi = mid;
  }
  return [from, lo];
}

// A word's own flat string: not a slice of the text it was read from, which it would hold, nor of a
// copy, which every read of it would go through (V8 slices strings of 13 characters and more).
const ownString = (w: string) => (w.length < 13 ? (" " + w).slice(1) : Array.from(w).join(""));

// A word's entry, not yet among the sorted words nor in any chunk.
const newEntry = (w: string): Entry => ({ word: ownString(w), places: [], taken: 0, at: -1, amongSorted: false });

// The word's one place in `chunk` so far, at `i`, counted by the chunk's reading `read`.
const newPlace = (entry: Entry, chunk: Chunk, i: number, read: number): Place => ({
  entry,
  chunk,
  first: i,
  last: i,
  count: 1,
  read,
  moved: false,
  wasLast: i,
});

const entryWord = (e: Entry) => e.word;

// Sorted words beside the first two UTF-16 units of each as one number, which sort as the words
// do: a prefix of one or two units is found among them without reading a word.
interface Keyed {
  words: string[];
  keys: Uint32Array;
}

const keyOf = (w: string, i = 0) => w.charCodeAt(i) * 65536 + (w.length > i + 1 ? w.charCodeAt(i + 1) : 0);

function keyed(words: string[]): Keyed {
  const keys = new Uint32Array(words.length);
  for (let i = 0; i < words.length; i++) keys[i] = keyOf(words[i]);
  return { words, keys };
}

// The first of `keys` from `lo` to `hi` larger than `key`.
function keyAbove(keys: Uint32Array, key: number, lo: number, hi: number): number {
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (keys[mid] <= key) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The range of `list` (within `start` to `end`) whose words start with `prefix`.
function keyedPrefix(list: Keyed, prefix: string, start = 0, end = list.words.length): [number, number] {
  if (!prefix.length) return [start, end];
  const first = prefix.charCodeAt(0) * 65536;
  const [least, most] = prefix.length > 1 ? [keyOf(prefix), keyOf(prefix)] : [first, first + 65535];
  const lo = keyAbove(list.keys, least - 1, start, end);
  const hi = keyAbove(list.keys, most, lo, end);
  return prefix.length > 2 ? withPrefix(list.words, itself, prefix, lo, hi) : [lo, hi];
}
const itself = (w: string) => w;

// Where `w` stands or would stand in `sorted`.
function entryAt(sorted: readonly Entry[], w: string): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (sorted[mid].word < w) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The first of `list` (by their chunks' order) whose chunk's index is at least `index`. The ends
// are looked at first: a common word stands in thousands of chunks, and the caret's is mostly at or
// next to an end of them.
function placeAt(list: readonly Place[], index: number): number {
  const n = list.length;
  if (!n || list[0].chunk.index >= index) return 0;
  if (list[n - 1].chunk.index < index) return n;
  if (n === 2 || list[n - 2].chunk.index < index) return n - 1;
  let lo = 1;
  let hi = n - 2;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (list[mid].chunk.index < index) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The words of `doc`'s lines from `from` to `to` (from 0, `to` not included).
function lineWords(doc: Text, from: number, to: number): LineWords[] {
  const out: LineWords[] = [];
  if (to <= from) return out;
  // One line, as a key changes, is found at once; a cursor over several goes down the tree once.
  const lines = to - from === 1 ? [doc.line(to).text] : doc.iterLines(from + 1, to + 1);
  for (const text of lines) {
    const line: LineWords = { length: text.length, words: [], at: [], entries: [] };
    for (const m of text.matchAll(WORDS)) {
      line.words.push(m[0]);
      line.at.push(m.index ?? 0);
    }
    out.push(line);
  }
  return out;
}

// The lines two texts share from their start (`end` false) or their end, found by the nodes they
// share: a lower bound, exact where an edit kept the nodes around it, as CodeMirror's edits do.
function shared(a: Text, b: Text, end: boolean): number {
  if (a === b) return a.lines;
  const ac = a.children;
  const bc = b.children;
  if (ac && bc) {
    // A node may be made again with the same text: its lines are read to go on past it.
    let lines = 0;
    for (let k = 0; k < ac.length && k < bc.length; k++) {
      const x = ac[end ? ac.length - 1 - k : k];
      const y = bc[end ? bc.length - 1 - k : k];
      const n = x === y ? x.lines : shared(x, y, end);
      lines += n;
      if (n < x.lines || x.lines !== y.lines) return lines;
    }
    return lines;
  }
  if (ac) return shared(ac[end ? ac.length - 1 : 0], b, end);
  if (bc) return shared(a, bc[end ? bc.length - 1 : 0], end);
  // Two leaves. One made again beside an edit (a large text's are at every key) holds the same
  // lines, the same strings: compared at once.
  const al = leafLines(a);
  const bl = leafLines(b);
  let n = 0;
  if (end) while (n < al.length && n < bl.length && al[al.length - 1 - n] === bl[bl.length - 1 - n]) n++;
  else while (n < al.length && n < bl.length && al[n] === bl[n]) n++;
  return n;
}

// How far a walk outward goes before the words left are found one by one: at once when few are
// left, and after a few chunks when the chunks passed hold too few for the walk to end soon.
const FEW_LEFT = 256;
const WALK_FIRST = 4;
// A word's place in the text as one number: its chunk, then its count in it (a chunk of a text
// completion reads holds fewer words than this).
const IN_CHUNK = 2 ** 22;
// The sorted words' bounds are kept by blocks of 2 ** BLOCK_SHIFT.
const BLOCK_SHIFT = 5;
const FEW_BLOCKS = 64;

// A place's nearness on the side `dir` (-1 before the caret, 1 after it): larger nearer, and no two
// places share one.
const nearness = (p: Place, dir: -1 | 1) => -dir * (p.chunk.index * IN_CHUNK + (dir < 0 ? p.last : p.first));
// The nearest an entry can stand on that side: its last place before, its first after.
const boundOf = (e: Entry, dir: -1 | 1) =>
  e.places.length ? nearness(e.places[dir < 0 ? e.places.length - 1 : 0], dir) : -Infinity;

// The one of the first `n` of `list` with the largest `by`, put last among them.
function largestOf(list: number[], n: number, by: Float64Array): number {
  let best = n - 1;
  for (let j = 0; j < n - 1; j++) if (by[list[j]] > by[list[best]]) best = j;
  const b = list[best];
  list[best] = list[n - 1];
  list[n - 1] = b;
  return b;
}

// Words found, nearest first: their entries, words and places among the sorted words (-1 where
// not known).
interface Found {
  entries: Entry[];
  words: string[];
  refs: number[];
}

// For each side, the nearest each sorted word can stand, and the largest of each block of them.
interface Bounds {
  word: Float64Array;
  block: Float64Array;
}

export class WordChunks {
  private doc: Text | null = null;
  private chunks: Chunk[] = [];
  // Each word's entry. One that lost its places stays until many have (a word typed key by key
  // comes and goes at every key, and a large map put to and taken from costs by its size).
  private where = new Map<string, Entry>();
  private placeless = 0;
  // The words sorted, beside those come and gone since it was last made (both sorted too); a gone
  // word's entry has no places, and one back again is among the come with a new one.
  private sorted: Entry[] = [];
  // Their words, searched without reading the entries.
  private sortedWords: Keyed = keyed([]);
  private added: Entry[] = [];
  private gone: Entry[] = [];
  // While many chunks are read at once, the words new to the text, sorted once at the end.
  private coming: Entry[] | null = null;
  private bounds: [Bounds, Bounds] | null = null;
  // For each sorted word, the last ask that took it where its place there was known.
  private marks = new Int32Array(0);
  // The chunk read again last, whose words the next ask need not read again.
  private lastRead: Read | null = null;
  private lastAsk: Asked | null = null;
  // The last text set beside the one before it, with the lines the two share from each end.
  private step: { old: Text; doc: Text; head: number; tail: number } | null = null;
  private asks = 0;
  // The chunks read again, counted.
  private reads = 0;
  private readonly largest = new Largest();
  private found = 0;
  // A first text read a piece at a time (`warm`), and the lines of it read so far.
  private warming: { doc: Text; line: number } | null = null;

  /** @testOnly The chunks' lines in order. */
  chunkLines(): number[] {
    return this.chunks.map((c) => c.lines);
  }

  // `fresh`: the entries made while the chunks of one edit are read, not yet in the index.
  private readWords(text: string, chunk: Chunk, fresh: Map<string, Entry> | null): Map<string, Place> {
    const words = new Map<string, Place>();
    let i = 0;
    for (const m of text.matchAll(WORDS)) {
      const p = words.get(m[0]);
      if (p) {
        p.last = i;
        p.count++;
      } else {
        let entry = this.where.get(m[0]) ?? fresh?.get(m[0]);
        if (!entry) {
          entry = newEntry(m[0]);
          fresh?.set(entry.word, entry);
        }
        words.set(entry.word, newPlace(entry, chunk, i, 0));
      }
      i++;
    }
    return words;
  }

  private placeCame(place: Place) {
    const { entry } = place;
    if (entry.places.length) {
      entry.places.splice(placeAt(entry.places, place.chunk.index), 0, place);
      this.moved(entry);
      return;
    }
    entry.places.push(place);
    const w = entry.word;
    if (this.where.get(w) === entry) this.placeless--;
    else this.where.set(w, entry);
    // Gone since the sorted words were made, and back: among them again.
    if (entry.amongSorted) {
      const g = entryAt(this.gone, w);
      if (this.gone[g] === entry) this.gone.splice(g, 1);
      this.moved(entry);
    } else if (this.coming) this.coming.push(entry);
    else this.added.splice(entryAt(this.added, w), 0, entry);
  }

  private placeLeft(place: Place) {
    const { entry } = place;
    const list = entry.places;
    const i = placeAt(list, place.chunk.index);
    if (list[i] === place) list.splice(i, 1);
    this.moved(entry);
    if (list.length) return;
    if (++this.placeless > Math.max(256, this.where.size >> 2)) {
      const live = new Map<string, Entry>();
      for (const [w, e] of this.where) if (e.places.length) live.set(w, e);
      this.where = live;
      this.placeless = 0;
    }
    const a = entryAt(this.added, entry.word);
    if (this.added[a] === entry) this.added.splice(a, 1);
    else this.gone.splice(entryAt(this.gone, entry.word), 0, entry);
  }

  // Words new to the text put among those come since the sorted words were made. A word back
  // again has a new entry among them, its old one among the gone until the sorted are made again.
  private cameAll(entries: Entry[]) {
    entries.sort((a, b) => (a.word < b.word ? -1 : 1));
    const out: Entry[] = [];
    let a = 0;
    const { added } = this;
    for (const e of entries) {
      while (a < added.length && added[a].word < e.word) out.push(added[a++]);
      out.push(e);
    }
    while (a < added.length) out.push(added[a++]);
    this.added = out;
  }

  // The sorted words made again once the words come and gone are many beside them.
  private settle() {
    if (this.added.length + this.gone.length <= Math.max(256, this.sorted.length >> 4)) return;
    const out: Entry[] = [];
    const { sorted, added } = this;
    let a = 0;
    for (const e of sorted) {
      while (a < added.length && added[a].word < e.word) out.push(added[a++]);
      if (e.places.length) out.push(e);
    }
    while (a < added.length) out.push(added[a++]);
    for (const e of this.gone) {
      e.at = -1;
      e.amongSorted = false;
    }
    for (const e of out) e.amongSorted = true;
    this.sorted = out;
    this.sortedWords = keyed(out.map(entryWord));
    this.marks = new Int32Array(out.length);
    this.added = [];
    this.gone = [];
    this.bounds = null;
  }

  // The sorted words' bounds before and after, made again when chunks came or went.
  private ensureBounds(): [Bounds, Bounds] {
    if (this.bounds) return this.bounds;
    const { sorted } = this;
    const side = (dir: -1 | 1): Bounds => {
      const word = new Float64Array(sorted.length);
      const block = new Float64Array((sorted.length >> BLOCK_SHIFT) + 1).fill(-Infinity);
      for (let i = 0; i < sorted.length; i++) {
        sorted[i].at = i;
        word[i] = boundOf(sorted[i], dir);
        block[i >> BLOCK_SHIFT] = Math.max(block[i >> BLOCK_SHIFT], word[i]);
      }
      return { word, block };
    };
    return (this.bounds = [side(-1), side(1)]);
  }

  // An entry's first or last place changed: its bounds follow, its blocks' only upward (a bound
  // too large costs a block read, never a word).
  private moved(entry: Entry) {
    if (!this.bounds || entry.at < 0) return;
    this.bounds.forEach((b, side) => {
      const k = boundOf(entry, side ? 1 : -1);
      b.word[entry.at] = k;
      if (k > b.block[entry.at >> BLOCK_SHIFT]) b.block[entry.at >> BLOCK_SHIFT] = k;
    });
  }

  private read(doc: Text, chunk: Chunk, fresh: Map<string, Entry>) {
    if (chunk.lines === 0) return new Map<string, Place>();
    const text = doc.sliceString(doc.line(chunk.start + 1).from, doc.line(chunk.start + chunk.lines).to);
    return this.readWords(text, chunk, fresh);
  }

  // Whether the words of a text are read: the next ask reads only what changed since.
  ready(): boolean {
    return this.doc !== null;
  }

  // The first text's words read a piece at a time while `more()` says so, rather than all at the
  // first ask: true once they are all read. The ask after that brings them to the text it is
  // asked on, reading only the lines changed since `doc`.
  warm(doc: Text, more: () => boolean): boolean {
    if (this.doc) return true;
    if (this.warming?.doc !== doc) {
      this.dropPartial();
      this.warming = { doc, line: 0 };
    }
    const warming = this.warming;
    while (warming.line < doc.lines && more()) {
      const lines = Math.min(WARM_STEP, doc.lines - warming.line);
      this.replace(doc, this.chunks.length, this.chunks.length, lines);
      warming.line += lines;
    }
    if (warming.line < doc.lines) return false;
    this.warming = null;
    this.doc = doc;
    return true;
  }

  // A text read in part is let go.
  private dropPartial() {
    if (this.chunks.length) this.replace(this.doc ?? Text.empty, 0, this.chunks.length, 0);
    this.warming = null;
  }

  // The chunks brought to `doc`: those its changed lines fall in read again.
  private update(doc: Text) {
    const old = this.doc;
    this.doc = doc;
    if (old === doc) return;
    if (!old) {
      this.dropPartial();
      this.replace(doc, 0, 0, doc.lines);
      return;
    }
    const head = Math.min(shared(old, doc, false), old.lines, doc.lines);
    const tail = Math.min(shared(old, doc, true), old.lines - head, doc.lines - head);
    this.step = { old, doc, head, tail };
    if (head + tail === old.lines && head + tail === doc.lines) return;
    const delta = doc.lines - old.lines;
    // The chunks the changed lines fall in, or the one before where lines were only put in.
    const chunks = this.chunks;
    const oldEnd = old.lines - tail;
    const first = this.chunkOfLine(oldEnd > head ? head : Math.max(0, head - 1));
    let last = oldEnd > head ? this.chunkOfLine(oldEnd - 1) : first;
    let lines = chunks[last].start + chunks[last].lines - chunks[first].start + delta;
    if (first === last && lines >= CHUNK / 4 && lines <= CHUNK * 2) {
      const read = this.lastRead;
      const chunk = chunks[first];
      // The lines before and after the change, as the last key read them.
      const kept =
        read?.chunk === chunk && read.doc === old
          ? { head: read.lines.slice(0, head - chunk.start), tail: read.lines.slice(oldEnd - chunk.start) }
          : null;
      chunk.lines = lines;
      const changed = lineWords(doc, head, oldEnd + delta);
      // One line changed in place, as a key that types a word on changes it: only its word that
      // differs is counted again, where it can be.
      const retyped =
        kept && delta === 0 && changed.length === 1 && this.retyped(chunk, read!.lines, head - chunk.start, changed[0]);
      if (retyped) this.lastRead = { chunk, doc, lines: [...kept.head, ...changed, ...kept.tail] };
      else this.reread(doc, chunk, kept && [...kept.head, ...changed, ...kept.tail]);
      for (let i = first + 1; i < chunks.length; i++) chunks[i].start += delta;
      return;
    }
    if (lines < CHUNK / 4 && last + 1 < chunks.length) lines += chunks[++last].lines;
    this.replace(doc, first, last + 1, lines);
  }

  private chunkOfLine(line: number): number {
    const chunks = this.chunks;
    // The chunk found last first: the keys of a word ask for the same one.
    const near = chunks[this.found];
    if (near && near.index === this.found && near.start <= line && line < near.start + near.lines) return this.found;
    let lo = 0;
    let hi = chunks.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >>> 1;
      if (chunks[mid].start <= line) lo = mid;
      else hi = mid - 1;
    }
    return (this.found = lo);
  }

  // The chunk's line `at` of `lines` become `now`: true where its words are as many as before and
  // at most one of them differs, one that was not its word's first or last place in the chunk
  // but its only one. That word's place is let go or counted down, the new word's counted up or
  // made; the other places are not read. Else nothing is changed, and the chunk is read again.
  private retyped(chunk: Chunk, lines: readonly LineWords[], at: number, now: LineWords): boolean {
    const was = lines[at];
    if (!was || was.words.length !== now.words.length) return false;
    let k = -1;
    for (let j = 0; j < was.words.length; j++) {
      if (was.words[j] === now.words[j]) continue;
      if (k >= 0) return false;
      k = j;
    }
    let i = k;
    for (let l = 0; l < at; l++) i += lines[l].words.length;
    const gone = k < 0 ? undefined : chunk.words.get(was.words[k]);
    if (k >= 0 && (!gone || (gone.count > 1 && (gone.first === i || gone.last === i)))) return false;
    for (let j = 0; j < was.words.length; j++) {
      if (j === k) continue;
      now.words[j] = was.words[j];
      now.entries[j] = was.entries[j];
    }
    if (!gone) return true;
    const w = now.words[k];
    if (--gone.count === 0) {
      chunk.words.delete(gone.entry.word);
      this.placeLeft(gone);
    }
    let p = chunk.words.get(w);
    if (p) {
      const shifted = i < p.first || i > p.last;
      p.first = Math.min(p.first, i);
      p.last = Math.max(p.last, i);
      p.count++;
      const { places } = p.entry;
      if (shifted && (places[0] === p || places[places.length - 1] === p)) this.moved(p.entry);
    } else {
      p = newPlace(this.where.get(w) ?? newEntry(w), chunk, i, 0);
      chunk.words.set(p.entry.word, p);
      this.placeCame(p);
    }
    now.words[k] = p.entry.word;
    now.entries[k] = p.entry;
    chunk.sorted = null;
    this.settle();
    return true;
  }

  // One chunk read again in its place, from its lines' words where known: its places counted again
  // where they stand, and only the words it gained or lost change where they stand. A key types
  // a word on in a chunk of a hundred words: nothing is made for those it keeps. Each word of the
  // lines is put as its entry's own string.
  private reread(doc: Text, chunk: Chunk, known: LineWords[] | null) {
    const lines = known ?? lineWords(doc, chunk.start, chunk.start + chunk.lines);
    this.lastRead = { chunk, doc, lines };
    const words = chunk.words;
    const read = ++this.reads;
    const came: Place[] = [];
    let i = 0;
    for (const line of lines)
      for (let j = 0; j < line.words.length; j++, i++) {
        let p = words.get(line.words[j]);
        if (p?.read === read) {
          p.last = i;
          p.count++;
        } else if (p) {
          p.read = read;
          p.moved = p.first !== i;
          p.wasLast = p.last;
          p.first = p.last = i;
          p.count = 1;
        } else {
          // An entry stands for its word while it has places; one that lost them all was let go.
          const k = line.entries[j];
          const entry = (k?.places.length ? k : this.where.get(line.words[j])) ?? newEntry(line.words[j]);
          p = newPlace(entry, chunk, i, read);
          words.set(entry.word, p);
          came.push(p);
        }
        line.words[j] = p.entry.word;
        line.entries[j] = p.entry;
      }
    chunk.sorted = null;
    for (const [w, p] of words) {
      if (p.read !== read) {
        words.delete(w);
        this.placeLeft(p);
        continue;
      }
      // A word's bounds are its first and last places: most of a chunk's words keep theirs as a
      // word is typed, and their bounds, spread over the sorted words, are not touched.
      if (!p.moved && p.wasLast === p.last) continue;
      p.moved = false;
      p.wasLast = p.last;
      const { places } = p.entry;
      if (places.length && (places[0] === p || places[places.length - 1] === p)) this.moved(p.entry);
    }
    for (const p of came) this.placeCame(p);
    this.settle();
  }

  // The chunks from `first` to `end` put in the place of `lines` lines of `doc`, read in pieces.
  private replace(doc: Text, first: number, end: number, lines: number) {
    const chunks = this.chunks;
    // Put in after the last chunk, the new ones start where it ends.
    const last = chunks[chunks.length - 1];
    const start = first < chunks.length ? chunks[first].start : last ? last.start + last.lines : 0;
    for (let i = first; i < end; i++) for (const place of chunks[i].words.values()) this.placeLeft(place);
    const pieces = Math.max(lines > 0 ? 1 : 0, Math.round(lines / CHUNK));
    const made: Chunk[] = [];
    let at = start;
    const fresh = new Map<string, Entry>();
    for (let k = 0; k < pieces; k++) {
      const n = Math.floor((lines * (k + 1)) / pieces) - Math.floor((lines * k) / pieces);
      const chunk: Chunk = { index: 0, start: at, lines: n, words: new Map(), sorted: null };
      chunk.words = this.read(doc, chunk, fresh);
      made.push(chunk);
      at += n;
    }
    chunks.splice(first, end - first, ...made);
    // The chunks after are counted again, and the bounds with them.
    this.bounds = null;
    at = start;
    for (let i = first; i < chunks.length; i++) {
      chunks[i].index = i;
      chunks[i].start = at;
      at += chunks[i].lines;
    }
    this.coming = [];
    for (const chunk of made) for (const place of chunk.words.values()) this.placeCame(place);
    this.cameAll(this.coming);
    this.coming = null;
    this.settle();
  }

  private chunkSorted(chunk: Chunk): { places: Place[]; words: Keyed } {
    if (chunk.sorted) return chunk.sorted;
    const places = [...chunk.words.values()].sort((a, b) => (a.entry.word < b.entry.word ? -1 : 1));
    return (chunk.sorted = { places, words: keyed(places.map((p) => p.entry.word)) });
  }

  // Where the words that start with `prefix` stand among the sorted and among those come since,
  // within the sorted range of a shorter prefix when `within` still holds for them.
  private rangesOf(prefix: string, within: Ranges | null): Ranges {
    const [lo, hi] = within?.sorted === this.sorted ? within.inSorted : [0, this.sorted.length];
    return {
      sorted: this.sorted,
      inSorted: keyedPrefix(this.sortedWords, prefix, lo, hi),
      inAdded: withPrefix(this.added, entryWord, prefix),
    };
  }

  // How many of the text's words are longer than `prefix` and start with it.
  private countWith(prefix: string, ranges: Ranges): number {
    const [glo, ghi] = withPrefix(this.gone, entryWord, prefix);
    const [lo, hi] = ranges.inSorted;
    const [alo, ahi] = ranges.inAdded;
    return hi - lo + ahi - alo - (ghi - glo) - (this.where.get(prefix)?.places.length ? 1 : 0);
  }

  // The words longer than `prefix` (the text from `from` to `pos`) that start with it, the word at
  // `from` left out: those before it nearest first, then those after it in order, each once, at
  // most `limit` of them.
  // `line` is the caret's, where the caller has it.
  nearest(doc: Text, from: number, pos: number, prefix: string, limit: number, line = doc.lineAt(pos)): Nearest {
    const last = this.lastAsk;
    this.update(doc);
    const ask = ++this.asks;
    const chunks = this.chunks;
    const caret = chunks[this.chunkOfLine(line.number - 1)];
    // A word typed on since the last ask: the last list's words that still match are the nearest,
    // in its order, and the search goes on from where that list was cut.
    const typedOn =
      last &&
      last.from === from &&
      last.limit === limit &&
      last.caret === caret &&
      chunks[caret.index] === caret &&
      (!last.cut.chunk || chunks[last.cut.chunk.index] === last.cut.chunk) &&
      this.typedOn(last, doc, pos, prefix, line)
        ? last
        : null;
    const entries: Entry[] = [];
    const words: string[] = [];
    const full = () => entries.length >= limit;
    // The step being taken and the chunk its words stand in, kept where the list is cut.
    let step = 0;
    let at: Chunk | null = caret;
    let cut: Asked["cut"] = { step: 0, chunk: null };
    // Each listed word's place among the sorted words while their places there hold, else -1.
    const refs: number[] = [];
    // Whether a word taken among the sorted has no place there known: then those taken are told by
    // their entries rather than by the marks.
    let unmarked = false;
    const put = (e: Entry, w: string, ref: number) => {
      entries.push(e);
      words.push(w);
      refs.push(ref);
      if (ref >= 0) this.marks[ref] = ask;
      else if (e.amongSorted) unmarked = true;
      if (full()) cut = { step, chunk: at };
    };
    const take = (e: Entry | undefined) => {
      if (e && e.taken !== ask) {
        e.taken = ask;
        put(e, e.word, this.bounds ? e.at : -1);
      }
    };
    const ranges = this.rangesOf(prefix, typedOn?.ranges ?? null);
    const answer = (complete: boolean): Nearest => {
      this.lastAsk = { doc, from, pos, line, prefix, limit, caret, entries, words, refs, complete, cut, ranges };
      return { words, complete };
    };

    let first = 0;
    let cutAt: Chunk | null = null;
    if (typedOn) {
      // A listed word starts with the longer prefix where it stands in that prefix's sorted range:
      // only the words come since the sorted were made are read.
      const [lo, hi] = ranges.inSorted;
      const same = lo < hi && this.sortedWords.words[lo] === prefix ? lo : -1;
      const held = ranges.sorted === typedOn.ranges.sorted;
      const kept: number[] = [];
      typedOn.refs.forEach((r, k) => {
        const w = typedOn.words[k];
        if (held && r >= 0 ? r >= lo && r < hi && r !== same : w.length > prefix.length && w.startsWith(prefix))
          kept.push(k);
      });
      // The same words all: the same list, cut where it was.
      if (kept.length === typedOn.words.length) {
        // Their places among the sorted words hold while those are the same.
        const refs = held ? typedOn.refs : typedOn.refs.map(() => -1);
        this.lastAsk = { ...typedOn, doc, pos, line, prefix, ranges, refs };
        return { words: typedOn.words, complete: typedOn.complete };
      }
      [step, at] = [typedOn.cut.step, typedOn.cut.chunk];
      for (const k of kept) put(typedOn.entries[k], typedOn.words[k], held ? typedOn.refs[k] : -1);
      if (typedOn.complete) return answer(true);
      for (const e of entries) e.taken = ask;
      first = typedOn.cut.step;
      cutAt = typedOn.cut.chunk;
    }

    // The caret's own chunk is read by where each word stands, unless this text's update just did.
    let read = this.lastRead;
    if (read?.chunk !== caret || read.doc !== doc) {
      read = { chunk: caret, doc, lines: lineWords(doc, caret.start, caret.start + caret.lines) };
      this.lastRead = read;
    }
    const before: string[] = [];
    const after: string[] = [];
    let own: string | null = null;
    // The chunk's first line starts the caret's lines before the caret's line.
    let start = line.from;
    for (let l = line.number - 2; l >= caret.start; l--) start -= read.lines[l - caret.start].length + 1;
    for (const line of read.lines) {
      for (let i = 0; i < line.words.length; i++) {
        const w = line.words[i];
        const at = start + line.at[i];
        if (at === from) own = w;
        else if (w.length > prefix.length && w.startsWith(prefix)) (at < from ? before : after).push(w);
      }
      start += line.length + 1;
    }
    // The word at the caret is no candidate where it stands nowhere else.
    let all = this.countWith(prefix, ranges);
    if (own !== null && own.length > prefix.length && own.startsWith(prefix)) {
      const places = this.where.get(own)?.places;
      if (places?.length === 1 && places[0].count === 1) all--;
    }
    const done = () => full() || entries.length >= all;

    // One side of the caret, `dir` -1 before it and 1 after: its chunks walked outward from `first`
    // while they hold enough, then the words still missing found by the nearest chunk each stands in.
    const side = (dir: -1 | 1, first: number) => {
      // Where a word typed on goes on past the last list's cut, the chunks that list passed count
      // as walked, with all it kept as found in them.
      let walked = Math.max(0, dir * (first - caret.index) - 1);
      let found = walked ? entries.length : 0;
      const here: Place[] = [];
      for (let i = first; i >= 0 && i < chunks.length && !done(); i += dir) {
        const left = all - entries.length;
        const need = Math.min(left, limit - entries.length);
        if (left <= FEW_LEFT || (walked >= WALK_FIRST && (need * walked) / Math.max(found, 1) > left / 4)) {
          const found = entries.length;
          const near = this.byBlock(prefix, ranges, caret.index, dir, ask, limit - found, found, unmarked, {
            entries,
            words,
            refs,
          });
          // None of them was taken yet; the chunk a word stands in matters only where the list is cut.
          if (full()) cut = { step, chunk: chunks[Math.floor((-dir * near) / IN_CHUNK)] };
          // Marked only where a later step may meet them again: a far word's entry is read nowhere
          // else, and reading it costs more in a larger text.
          if (!done()) for (let k = found; k < entries.length; k++) entries[k].taken = ask;
          return;
        }
        const sorted = this.chunkSorted(chunks[i]);
        const [lo, hi] = keyedPrefix(sorted.words, prefix);
        // The word that is the prefix itself stands first.
        const same = lo < hi && sorted.words.words[lo] === prefix ? lo : -1;
        // The chunk's candidates nearest first, put in order as they come (a chunk holds few).
        let n = 0;
        for (let k = lo; k < hi; k++) {
          const place = sorted.places[k];
          if (k === same || place.entry.taken === ask) continue;
          const near = -dir * (dir < 0 ? place.last : place.first);
          let j = n++;
          for (; j > 0 && -dir * (dir < 0 ? here[j - 1].last : here[j - 1].first) < near; j--) here[j] = here[j - 1];
          here[j] = place;
        }
        at = chunks[i];
        for (let k = 0; k < n; k++) {
          take(here[k].entry);
          if (full()) return;
        }
        walked++;
        found += n;
      }
    };

    for (; first < 4 && !done(); first++) {
      step = first;
      at = caret;
      if (first === 0) for (let i = before.length - 1; i >= 0 && !full(); i--) take(this.where.get(before[i]));
      else if (first === 2) for (let i = 0; i < after.length && !done(); i++) take(this.where.get(after[i]));
      else {
        const dir = first === 1 ? -1 : 1;
        side(dir, cutAt && cutAt !== caret ? cutAt.index : caret.index + dir);
      }
      cutAt = null;
    }
    return answer(!full());
  }

  // Whether `doc` is the last ask's text with only its word typed on at the caret, up to `pos`: told
  // by the lines the last update found the two share and the caret's line.
  private typedOn(last: Asked, doc: Text, pos: number, prefix: string, line: Line): boolean {
    const typed = prefix.length - last.prefix.length;
    if (typed < 0 || pos - last.pos !== typed || !prefix.startsWith(last.prefix)) return false;
    if (last.doc === doc) return typed === 0;
    const step = this.step;
    if (step?.old !== last.doc || step.doc !== doc || doc.lines !== last.doc.lines) return false;
    if (step.head < line.number - 1 || step.tail < doc.lines - line.number) return false;
    const was = last.line.number === line.number ? last.line : last.doc.line(line.number);
    const at = last.pos - was.from;
    if (at < 0 || at > was.length || line.length !== was.length + typed) return false;
    return line.text.startsWith(was.text.slice(0, at)) && line.text.endsWith(was.text.slice(at));
  }

  // At most `count` of the words that start with `prefix` (within `ranges`) not yet taken (`taken`
  // of them are), each by its place nearest the caret's chunk (at `index`) on the side `dir`,
  // nearest first: the sorted words read block by block from the one that can stand nearest, until
  // no block left can hold a word nearer than those found. A word is read by its bound where that
  // stands on the side, and those taken by their marks (by their entries where `unmarked`). They
  // are put in `out`; answers the nearness of the last put.
  private byBlock(
    prefix: string,
    ranges: Ranges,
    index: number,
    dir: -1 | 1,
    ask: number,
    count: number,
    taken: number,
    unmarked: boolean,
    out: Found,
  ): number {
    const bounds = this.ensureBounds()[dir < 0 ? 0 : 1];
    const { sorted, added } = this;
    const sortedWords = this.sortedWords.words;
    // A bound below `edge` stands in a chunk on the side, past the caret's.
    const edge = dir < 0 ? index * IN_CHUNK : 1 - (index + 1) * IN_CHUNK;
    const nearOn = (e: Entry) => {
      const places = e.places;
      if (!places.length) return -Infinity;
      const place = dir < 0 ? places[placeAt(places, index) - 1] : places[placeAt(places, index + 1)];
      return place ? nearness(place, dir) : -Infinity;
    };
    const [alo, ahi] = ranges.inAdded;
    const [lo, hi] = ranges.inSorted;
    // The word that is the prefix itself stands first among either; it and those taken are left
    // out once the nearest are known.
    const same = (ref: number) =>
      ref < 0 ? -1 - ref === alo && added[alo].word === prefix : ref === lo && sortedWords[lo] === prefix;
    const { marks } = this;
    let put = 0;
    let last = -Infinity;
    // The word at `ref`, `key` its nearness, put in `out` unless it is the prefix or taken.
    const emit = (ref: number, key: number) => {
      if (same(ref)) return;
      if (ref < 0) {
        const e = added[-1 - ref];
        if (taken > 0 && e.taken === ask) return;
        out.entries.push(e);
        out.words.push(e.word);
        out.refs.push(-1);
      } else {
        if (taken > 0 && (unmarked ? sorted[ref].taken === ask : marks[ref] === ask)) return;
        marks[ref] = ask;
        out.entries.push(sorted[ref]);
        out.words.push(sortedWords[ref]);
        out.refs.push(ref);
      }
      last = key;
      put++;
    };
    const near = this.largest.reset(Math.min(count + taken + 1, ahi - alo + hi - lo));
    for (let i = alo; i < ahi; i++) near.offer(nearOn(added[i]), -1 - i);
    const blocks: number[] = [];
    if (lo < hi) for (let b = lo >> BLOCK_SHIFT; b <= (hi - 1) >> BLOCK_SHIFT; b++) blocks.push(b);
    // Many blocks are sorted by their bounds at once; few are taken the largest first as they are
    // read, as most often a few of them are.
    const inOrder = blocks.length > FEW_BLOCKS ? blocks.sort((x, y) => bounds.block[y] - bounds.block[x]) : null;
    for (let n = blocks.length; n > 0; n--) {
      const b = inOrder ? inOrder[inOrder.length - n] : largestOf(blocks, n, bounds.block);
      if (near.least() >= bounds.block[b]) break;
      const end = Math.min(hi, (b + 1) << BLOCK_SHIFT);
      for (let i = Math.max(lo, b << BLOCK_SHIFT); i < end; i++) {
        const bound = bounds.word[i];
        near.offer(bound < edge ? bound : nearOn(sorted[i]), i);
      }
    }
    for (let i = 0, n = near.inOrder(); i < n && put < count; i++) emit(near.refs[i], near.keys[i]);
    return last;
  }
}

// The `size` largest keys offered, each with its reference: a heap whose root is the least kept,
// kept from ask to ask.
class Largest {
  keys = new Float64Array(256);
  refs = new Int32Array(256);
  private n = 0;
  private size = 0;

  reset(size: number): this {
    if (size > this.keys.length) {
      this.keys = new Float64Array(size);
      this.refs = new Int32Array(size);
    }
    this.size = size;
    this.n = 0;
    return this;
  }

  // The least a key must pass to be kept: -Infinity until `size` are.
  least(): number {
    return this.n < this.size || this.n === 0 ? -Infinity : this.keys[0];
  }

  offer(key: number, ref: number) {
    if (key === -Infinity) return;
    const { keys, refs } = this;
    if (this.n < this.size) {
      let i = this.n++;
      while (i > 0) {
        const up = (i - 1) >> 1;
        if (keys[up] <= key) break;
        keys[i] = keys[up];
        refs[i] = refs[up];
        i = up;
      }
      keys[i] = key;
      refs[i] = ref;
    } else if (key > keys[0]) this.down(0, key, ref, this.n);
  }

  // The key put at `i` and moved down among the first `n`.
  private down(i: number, key: number, ref: number, n: number) {
    const { keys, refs } = this;
    for (;;) {
      let c = 2 * i + 1;
      if (c >= n) break;
      if (c + 1 < n && keys[c + 1] < keys[c]) c++;
      if (keys[c] >= key) break;
      keys[i] = keys[c];
      refs[i] = refs[c];
      i = c;
    }
    keys[i] = key;
    refs[i] = ref;
  }

  // The keys kept put in order in `keys` and `refs`, the largest first; answers how many. The heap
  // is emptied.
  inOrder(): number {
    const count = this.n;
    const { keys, refs } = this;
    for (let n = count - 1; n > 0; n--) {
      const key = keys[0];
      const ref = refs[0];
      this.down(0, keys[n], refs[n], n);
      keys[n] = key;
      refs[n] = ref;
    }
    this.n = 0;
    return count;
  }
}
