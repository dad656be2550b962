// A run's console: its output as styled lines, cleaned of terminal escapes by one parser per stream,
// bounded in lines and in characters per line so that a flood cannot freeze the page.
export type OutputKind = "stdout" | "stderr" | "system";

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

export const MAX_LINES = 50_000;
export const DROP_EXTRA = 5_000;
export const MAX_LINE_CHARS = 8_000;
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
export function applySgr(style: Style, params: string): Style {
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
export type Piece = { text: string; style: Style } | "\r" | "\n";

// One stream's escape parser: keeps an unfinished sequence for the next chunk and the current style.
export class EscapeParser {
  style: Style = {};
  private held = "";

  parse(chunk: string): Piece[] {
    const input = this.held + chunk;
    this.held = "";
    const out: Piece[] = [];
    let plain = "";
    const flush = () => {
      if (plain) out.push({ text: plain, style: this.style });
      plain = "";
    };
    let i = 0;
    const n = input.length;
    while (i < n) {
      const c = input.charCodeAt(i);
      if (c >= 0x20 && c !== 0x7f) {
        // A run of plain characters at once.
        let j = i + 1;
        while (j < n) {
          const d = input.charCodeAt(j);
          if (d < 0x20 || d === 0x7f) break;
          j++;
        }
        plain += input.slice(i, j);
        i = j;
        continue;
      }
      if (c === 0x0a || c === 0x0d) {
        flush();
        out.push(c === 0x0a ? "\n" : "\r");
        i++;
        continue;
      }
      if (c === 0x09) {
        plain += "\t";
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
          out.push("\r");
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
    return out;
  }

  private hold(rest: string): void {
    this.held = rest.length <= MAX_HELD ? rest : "";
  }
}

export class ConsoleModel {
  lines: ConsoleLine[] = [];
  dropped = 0;
  // Bumped on every change, for views that redraw on it.
  version = 0;
  private open: ConsoleLine | null = null;
  private pendingCr = false;
  private nextId = 1;
  private readonly parsers: Record<OutputKind, EscapeParser> = {
    stdout: new EscapeParser(),
    stderr: new EscapeParser(),
    system: new EscapeParser(),
  };

  append(chunk: OutputChunk): void {
    const kind = chunk.kind;
    if (this.open && (this.open.kind !== kind || kind === "system")) {
      if (this.open.text === "" && kind !== "system") this.open.kind = kind;
      else this.closeLine();
    }
    for (const piece of this.parsers[kind].parse(chunk.text)) {
      if (piece === "\n") {
        this.pendingCr = false;
        this.lineFor(kind);
        this.closeLine();
      } else if (piece === "\r") {
        this.pendingCr = true;
      } else {
        this.write(kind, piece.text, piece.style);
      }
    }
    if (kind === "system" && this.open) this.closeLine();
    this.trim();
    this.version++;
  }

  // Lines that never reached the console (a flood it could not keep up with).
  discard(count: number): void {
    this.dropped += count;
    this.version++;
  }

  clear(): void {
    this.lines = [];
    this.open = null;
    this.pendingCr = false;
    this.dropped = 0;
    this.version++;
  }

  // All the text, one line each.
  text(): string {
    return this.lines.map((l) => l.text).join("\n");
  }

  private lineFor(kind: OutputKind): ConsoleLine {
    if (!this.open) {
      this.open = { id: this.nextId++, kind, spans: [], text: "" };
      this.lines.push(this.open);
    }
    return this.open;
  }

  private closeLine(): void {
    if (!this.open) return;
    this.open = null;
    this.pendingCr = false;
  }

  private write(kind: OutputKind, text: string, style: Style): void {
    let rest = text;
    while (rest.length > 0) {
      const line = this.lineFor(kind);
      if (this.pendingCr) {
        line.spans = [];
        line.text = "";
        this.pendingCr = false;
      }
      const room = MAX_LINE_CHARS - line.text.length;
      const part = rest.length > room ? rest.slice(0, room) : rest;
      rest = rest.slice(part.length);
      const last = line.spans[line.spans.length - 1];
      if (last && sameStyle(last.style, style)) last.text += part;
      else line.spans.push({ text: part, style });
      line.text += part;
      if (line.text.length >= MAX_LINE_CHARS) this.closeLine();
    }
  }

  private trim(): void {
    if (this.lines.length <= MAX_LINES) return;
    const drop = this.lines.length - MAX_LINES + DROP_EXTRA;
    this.lines.splice(0, drop);
    this.dropped += drop;
  }
}

// The chunks as terminal text: stderr in red, system text dim, their line feeds as CR LF.
export function terminalText(chunk: OutputChunk): string {
  if (chunk.kind === "stdout") return chunk.text;
  const body = chunk.text.replace(/\r?\n/g, "\r\n");
  return chunk.kind === "stderr" ? `\x1b[31m${body}\x1b[0m` : `\x1b[2m${body}\x1b[0m`;
}

export const TERMINAL_BUFFER_LIMIT = 2_000_000;

// A terminal's kept text: the oldest chunks go while there is more than one and too much is held.
export class TerminalBuffer {
  chunks: string[] = [];
  size = 0;

  push(text: string): void {
    this.chunks.push(text);
    this.size += text.length;
    while (this.size > TERMINAL_BUFFER_LIMIT && this.chunks.length > 1) this.size -= this.chunks.shift()!.length;
  }

  clear(): void {
    this.chunks = [];
    this.size = 0;
  }
}
