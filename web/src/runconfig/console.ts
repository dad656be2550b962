// A run's console: its output as styled lines, cleaned of terminal escapes by one parser per stream,
// bounded in lines and in characters per line so that a flood cannot freeze the page.
type OutputKind = "stdout" | "stderr" | "system";

export interface OutputChunk {
  kind: OutputKind;
  text: string;
}

export interface Style {
  fg?: string;
  bg?: string;
  bold?: boolean;
  dim?: boolean;
  italic?: boolean;
  underline?: boolean;
  strike?: boolean;
}

export interface Span {
  text: string;
  style: Style;
}

export interface ConsoleLine {
  id: number;
  kind: OutputKind;
  spans: Span[];
  text: string;
}

const MAX_LINES = 50_000;
const DROP_EXTRA = 5_000;
const MAX_LINE_CHARS = 8_000;
// An escape sequence longer than this is not one a program meant: it is dropped, not held.
const MAX_HELD = 4_096;

const NAMES = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"];
const LEVELS = [0, 95, 135, 175, 215, 255];

function fraction(v: number): string {
  return (v / 255).toFixed(4);
}

function rgb(r: number, g: number, b: number): string {
  return `color(srgb ${fraction(r)} ${fraction(g)} ${fraction(b)})`;
}

// Colour n of the 256-colour palette.
/** @testOnly */
export function paletteColor(n: number): string {
  if (n < 8) return `var(--tk-terminal-ansi-${NAMES[n]})`;
  if (n < 16) return `var(--tk-terminal-ansi-bright-${NAMES[n - 8]})`;
  if (n < 232) {
    const i = n - 16;
    return rgb(LEVELS[Math.floor(i / 36)], LEVELS[Math.floor(i / 6) % 6], LEVELS[i % 6]);
  }
  const grey = 8 + 10 * (n - 232);
  return rgb(grey, grey, grey);
}

function sameStyle(a: Style, b: Style): boolean {
  return (
    a.fg === b.fg &&
    a.bg === b.bg &&
    !a.bold === !b.bold &&
    !a.dim === !b.dim &&
    !a.italic === !b.italic &&
    !a.underline === !b.underline &&
    !a.strike === !b.strike
  );
}

// Applies the parameters of an attribute sequence to a style.
function applySgr(style: Style, params: string): Style {
  const ps = params === "" ? [0] : params.split(/[;:]/).map((p) => (p === "" ? 0 : Number(p)));
  let s: Style = { ...style };
  for (let i = 0; i < ps.length; i++) {
    const p = ps[i];
    if (p === 0) s = {};
    else if (p === 1) s.bold = true;
    else if (p === 2) s.dim = true;
    else if (p === 3) s.italic = true;
    else if (p === 4) s.underline = true;
    else if (p === 9) s.strike = true;
    else if (p === 22) s.bold = s.dim = false;
    else if (p === 23) s.italic = false;
    else if (p === 24) s.underline = false;
    else if (p === 29) s.strike = false;
    else if (p >= 30 && p <= 37) s.fg = paletteColor(p - 30);
    else if (p >= 90 && p <= 97) s.fg = paletteColor(p - 90 + 8);
    else if (p >= 40 && p <= 47) s.bg = paletteColor(p - 40);
    else if (p >= 100 && p <= 107) s.bg = paletteColor(p - 100 + 8);
    else if (p === 39) delete s.fg;
    else if (p === 49) delete s.bg;
    else if (p === 38 || p === 48) {
      let color: string | undefined;
      if (ps[i + 1] === 5 && i + 2 < ps.length) {
        const n = ps[i + 2];
        if (n >= 0 && n <= 255) color = paletteColor(n);
        i += 2;
      } else if (ps[i + 1] === 2 && i + 4 < ps.length) {
        const [r, g, b] = ps.slice(i + 2, i + 5).map((v) => Math.max(0, Math.min(255, v)));
        color = rgb(r, g, b);
        i += 4;
      }
      if (color) {
        if (p === 38) s.fg = color;
        else s.bg = color;
      }
    }
  }
  return s;
}

// What the parser makes of a chunk: styled text, carriage returns and line feeds.
type Piece = { text: string; style: Style } | "\r" | "\n";

// Where the parser hands its pieces, as they come (the console takes them without a list between).
// Text comes as a range of a string, so a line of a chunk is kept as that range, not as a string
// of its own.
interface PieceSink {
  text(source: string, start: number, end: number, style: Style): void;
  cr(): void;
  lf(): void;
}

// Control characters but the line feed: a line of plain text is found by two native searches.
const OTHER_CONTROL = /[\x00-\x09\x0b-\x1f\x7f]/g;

// One stream's escape parser: keeps an unfinished sequence for the next chunk and the current style.
/** @testOnly */
export class EscapeParser {
  style: Style = {};
  private held = "";

  parse(chunk: string): Piece[] {
    const out: Piece[] = [];
    this.feed(chunk, {
      text: (source, start, end, style) => out.push({ text: source.slice(start, end), style }),
      cr: () => out.push("\r"),
      lf: () => out.push("\n"),
    });
    return out;
  }

  feed(chunk: string, sink: PieceSink): void {
    const input = this.held === "" ? chunk : this.held + chunk;
    this.held = "";
    let i = 0;
    const n = input.length;
    // The plain text not yet handed on: a range of the input while it is one, else a string.
    let from = 0;
    let to = 0;
    let joined: string | null = null;
    const add = (text: string, start: number, end: number) => {
      if (to === from && joined === null && text === input) {
        from = start;
        to = end;
      } else if (joined === null && text === input && start === to) {
        to = end;
      } else {
        joined = (joined ?? input.slice(from, to)) + text.slice(start, end);
        from = to = 0;
      }
    };
    const flush = () => {
      if (joined !== null) sink.text(joined, 0, joined.length, this.style);
      else if (to > from) sink.text(input, from, to, this.style);
      from = to = 0;
      joined = null;
    };
    // The next line feed and the next other control character at or after i (n: none).
    let lf = -1;
    let other = -1;
    while (i < n) {
      if (lf < i) {
        lf = input.indexOf("\n", i);
        if (lf < 0) lf = n;
      }
      if (other < i) {
        OTHER_CONTROL.lastIndex = i;
        other = OTHER_CONTROL.test(input) ? OTHER_CONTROL.lastIndex - 1 : n;
      }
      const stop = lf < other ? lf : other;
      if (stop > i) {
        // A run of plain characters at once.
        add(input, i, stop);
        i = stop;
        continue;
      }
      const c = input.charCodeAt(i);
      if (c === 0x0a) {
        flush();
        sink.lf();
        i++;
        continue;
      }
      if (c === 0x0d) {
        flush();
        sink.cr();
        i++;
        continue;
      }
      if (c === 0x09) {
        add("\t", 0, 1);
        i++;
        continue;
      }
      if (c !== 0x1b) {
        i++;
        continue;
      }
      // An escape sequence.
      if (i + 1 >= n) {
        this.hold(input.slice(i));
        break;
      }
      const next = input[i + 1];
      if (next === "[") {
        let j = i + 2;
        while (j < n && (input.charCodeAt(j) < 0x40 || input.charCodeAt(j) > 0x7e)) j++;
        if (j >= n) {
          this.hold(input.slice(i));
          break;
        }
        const params = input.slice(i + 2, j);
        const final = input[j];
        i = j + 1;
        if (final === "m") {
          flush();
          if (/^[\d;:]*$/.test(params)) this.style = applySgr(this.style, params);
        } else if ((final === "K" && (params === "2" || params === "1")) || (final === "G" && /^[01]?$/.test(params))) {
          flush();
          sink.cr();
        }
        continue;
      }
      if (next === "]") {
        // An operating-system command ends with BEL or ESC \.
        let j = i + 2;
        let end = -1;
        while (j < n) {
          const d = input.charCodeAt(j);
          if (d === 0x07) {
            end = j + 1;
            break;
          }
          if (d === 0x1b && j + 1 < n && input[j + 1] === "\\") {
            end = j + 2;
            break;
          }
          j++;
        }
        if (end < 0) {
          this.hold(input.slice(i));
          break;
        }
        i = end;
        continue;
      }
      // Two-character escapes, and those with intermediate bytes (a character set: ESC ( B).
      let j = i + 1;
      while (j < n && input.charCodeAt(j) >= 0x20 && input.charCodeAt(j) <= 0x2f) j++;
      if (j >= n) {
        this.hold(input.slice(i));
        break;
      }
      i = j + 1;
    }
    flush();
  }

  private hold(rest: string): void {
    this.held = rest.length <= MAX_HELD ? rest : "";
  }
}

const KINDS: readonly OutputKind[] = ["stdout", "stderr", "system"];
const KIND_CODE: Record<OutputKind, number> = { stdout: 0, stderr: 1, system: 2 };
const NO_STYLE: Style = Object.freeze({});
// The ring starts small and doubles up to the line limit (one line over it, trimmed at once).
const FIRST_CAPACITY = 256;
const CAPACITY = MAX_LINES + 1;

function plainStyle(s: Style): boolean {
  return !s.fg && !s.bg && !s.bold && !s.dim && !s.italic && !s.underline && !s.strike;
}

// A line's styles packed as [end, style, end, style, …] (end offsets into its text); null when the
// whole line is unstyled, as a flood's lines are. The text is held once, beside it.
type Runs = (number | Style)[];

// The console's lines in a ring of plain arrays, not an object per line: a line is a range of the
// chunk it came in (a string of its own only when it was put together from pieces), so a flood that
// passes 50,000 lines through it makes nothing per line.
export class ConsoleModel {
  dropped = 0;
  // Bumped on every change, for views that redraw on it.
  version = 0;
  private texts: string[] = [];
  private starts = new Int32Array(0);
  private ends = new Int32Array(0);
  private kinds = new Uint8Array(0);
  private runs: (Runs | null)[] = [];
  private head = 0;
  private size = 0;
  // The id of the line at index 0; ids go on counting across drops and clears.
  private firstId = 1;
  private isOpen = false;
  private pendingCr = false;
  private writing: OutputKind = "stdout";
  private readonly parsers: Record<OutputKind, EscapeParser> = {
    stdout: new EscapeParser(),
    stderr: new EscapeParser(),
    system: new EscapeParser(),
  };
  private readonly sink: PieceSink = {
    text: (source, start, end, style) => this.write(source, start, end, style),
    cr: () => {
      this.pendingCr = true;
    },
    lf: () => {
      this.pendingCr = false;
      this.lineFor();
      this.closeLine();
    },
  };

  get count(): number {
    return this.size;
  }

  idAt(i: number): number {
    return this.firstId + i;
  }

  textAt(i: number): string {
    const s = this.slot(i);
    const source = this.texts[s];
    const start = this.starts[s];
    const end = this.ends[s];
    return start === 0 && end === source.length ? source : source.slice(start, end);
  }

  kindAt(i: number): OutputKind {
    return KINDS[this.kinds[this.slot(i)]];
  }

  // The line's styles as they are stored: compare by identity to see whether they changed.
  runsAt(i: number): unknown {
    return this.runs[this.slot(i)];
  }

  spansAt(i: number): Span[] {
    const text = this.textAt(i);
    const runs = this.runs[this.slot(i)];
    if (!runs) return text === "" ? [] : [{ text, style: NO_STYLE }];
    const spans: Span[] = [];
    let start = 0;
    for (let k = 0; k < runs.length; k += 2) {
      const end = runs[k] as number;
      spans.push({ text: text.slice(start, end), style: runs[k + 1] as Style });
      start = end;
    }
    return spans;
  }

  line(i: number): ConsoleLine {
    return { id: this.idAt(i), kind: this.kindAt(i), spans: this.spansAt(i), text: this.textAt(i) };
  }

  // Every line as a record of its own: for tests and whole reads, not for drawing.
  get lines(): ConsoleLine[] {
    return Array.from({ length: this.size }, (_, i) => this.line(i));
  }

  lineTexts(): string[] {
    return Array.from({ length: this.size }, (_, i) => this.textAt(i));
  }

  append(chunk: OutputChunk): void {
    const kind = chunk.kind;
    if (this.isOpen && (this.kindAt(this.size - 1) !== kind || kind === "system")) {
      if (this.lengthAt(this.slot(this.size - 1)) === 0 && kind !== "system")
        this.kinds[this.slot(this.size - 1)] = KIND_CODE[kind];
      else this.closeLine();
    }
    this.writing = kind;
    this.parsers[kind].feed(chunk.text, this.sink);
    if (kind === "system" && this.isOpen) this.closeLine();
    this.version++;
  }

  // Lines that never reached the console (a flood it could not keep up with).
  discard(count: number): void {
    this.dropped += count;
    this.version++;
  }

  clear(): void {
    this.firstId += this.size;
    this.texts = [];
    this.starts = new Int32Array(0);
    this.ends = new Int32Array(0);
    this.kinds = new Uint8Array(0);
    this.runs = [];
    this.head = 0;
    this.size = 0;
    this.isOpen = false;
    this.pendingCr = false;
    this.dropped = 0;
    this.version++;
  }

  // All the text, one line each.
  text(): string {
    return this.lineTexts().join("\n");
  }

  private lengthAt(slot: number): number {
    return this.ends[slot] - this.starts[slot];
  }

  private slot(i: number): number {
    const s = this.head + i;
    return s < this.texts.length ? s : s - this.texts.length;
  }

  private lineFor(): number {
    if (!this.isOpen) {
      this.newLine();
      this.isOpen = true;
    }
    return this.slot(this.size - 1);
  }

  private newLine(): void {
    if (this.size === this.texts.length) this.grow();
    const at = this.slot(this.size++);
    this.texts[at] = "";
    this.starts[at] = this.ends[at] = 0;
    this.kinds[at] = KIND_CODE[this.writing];
    this.runs[at] = null;
    if (this.size > MAX_LINES) this.trim(this.size - MAX_LINES + DROP_EXTRA);
  }

  private grow(): void {
    const capacity = Math.min(CAPACITY, Math.max(FIRST_CAPACITY, this.texts.length * 2));
    const texts = new Array<string>(capacity);
    const starts = new Int32Array(capacity);
    const ends = new Int32Array(capacity);
    const kinds = new Uint8Array(capacity);
    const runs = new Array<Runs | null>(capacity);
    for (let i = 0; i < this.size; i++) {
      const s = this.slot(i);
      texts[i] = this.texts[s];
      starts[i] = this.starts[s];
      ends[i] = this.ends[s];
      kinds[i] = this.kinds[s];
      runs[i] = this.runs[s];
    }
    this.texts = texts;
    this.starts = starts;
    this.ends = ends;
    this.kinds = kinds;
    this.runs = runs;
    this.head = 0;
  }

  // Drops the first lines and lets their texts go.
  private trim(drop: number): void {
    for (let i = 0; i < drop; i++) {
      const s = this.slot(i);
      this.texts[s] = "";
      this.runs[s] = null;
    }
    this.head = this.slot(drop);
    this.size -= drop;
    this.firstId += drop;
    this.dropped += drop;
  }

  private closeLine(): void {
    this.isOpen = false;
    this.pendingCr = false;
  }

  private write(source: string, from: number, to: number, style: Style): void {
    let start = from;
    while (start < to) {
      const at = this.lineFor();
      if (this.pendingCr) {
        this.texts[at] = "";
        this.starts[at] = this.ends[at] = 0;
        this.runs[at] = null;
        this.pendingCr = false;
      }
      const before = this.lengthAt(at);
      const stop = Math.min(to, start + MAX_LINE_CHARS - before);
      if (before === 0) {
        this.texts[at] = source;
        this.starts[at] = start;
        this.ends[at] = stop;
      } else if (this.ends[at] === start && this.texts[at] === source) {
        // The next stretch of the same chunk: the range grows.
        this.ends[at] = stop;
      } else {
        const text = this.textAt(this.size - 1) + source.slice(start, stop);
        this.texts[at] = text;
        this.starts[at] = 0;
        this.ends[at] = text.length;
      }
      const end = before + stop - start;
      const runs = this.runs[at];
      if (runs) {
        if (sameStyle(runs[runs.length - 1] as Style, style)) runs[runs.length - 2] = end;
        else runs.push(end, style);
      } else if (!plainStyle(style)) {
        this.runs[at] = before === 0 ? [end, style] : [before, NO_STYLE, end, style];
      }
      start = stop;
      if (end >= MAX_LINE_CHARS) this.closeLine();
    }
  }
}

// The chunks as terminal text: stderr in red, system text dim, their line feeds as CR LF.
export function terminalText(chunk: OutputChunk): string {
  if (chunk.kind === "stdout") return chunk.text;
  const body = chunk.text.replace(/\r?\n/g, "\r\n");
  return chunk.kind === "stderr" ? `\x1b[31m${body}\x1b[0m` : `\x1b[2m${body}\x1b[0m`;
}

/** @testOnly */
export const TERMINAL_BUFFER_LIMIT = 2_000_000;

// A terminal's kept output, text or the UTF-8 bytes of text: the oldest chunks go while there is more
// than one and too much is held (counted in UTF-16 units).
export class TerminalBuffer {
  chunks: (string | Uint8Array)[] = [];
  private sizes: number[] = [];
  size = 0;

  push(text: string): void;
  push(bytes: Uint8Array, units: number): void;
  push(data: string | Uint8Array, units = data.length): void {
    this.chunks.push(data);
    this.sizes.push(units);
    this.size += units;
    while (this.size > TERMINAL_BUFFER_LIMIT && this.chunks.length > 1) {
      this.chunks.shift();
      this.size -= this.sizes.shift()!;
    }
  }

  clear(): void {
    this.chunks = [];
    this.sizes = [];
    this.size = 0;
  }
}
